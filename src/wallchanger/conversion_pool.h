#pragma once
#include "core/memory_budget.h"
#include "wallchanger/disk_space_guard.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Converts pictures to their BMP twins on worker threads, in the order they were added as far
// as the workers allow, under one memory budget; each twin claims its room on the disk
// before its conversion starts, and a twin that does not fit fails its conversion. Each conversion is numbered in that
// order (0, 1, 2...), and its caller waits for it by number. Once one has failed, no
// conversion added after it begins.
class ConversionPool {
public:
    ConversionPool(unsigned workers, bool eightBitDisplay, core::MemoryBudget& budget, DiskSpaceGuard& disk);
    // Conversions not begun are dropped; those under way are waited for, and their BMP
    // files stay.
    ~ConversionPool();
    ConversionPool(const ConversionPool&) = delete;
    ConversionPool& operator=(const ConversionPool&) = delete;

    std::size_t add(const std::string& picturePath, const std::string& bmpPath);
    // Whether conversion `number` has ended, well or not.
    bool ended(std::size_t number) const;
    bool anyFailed() const;
    // Waits for conversion `number` to end; raises its error if it failed, and the first
    // failure's if it was added after that one.
    void wait(std::size_t number);

private:
    struct Conversion {
        std::string picturePath;
        std::string bmpPath;
        bool ended = false;
        std::exception_ptr error;
    };

    void work();
    void close();
    bool mayBegin(std::size_t number) const;

    const bool eightBitDisplay_;
    core::MemoryBudget& budget_;
    DiskSpaceGuard& disk_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Conversion> conversions_;  // a deque: growing it moves none of them
    std::size_t nextToBegin_ = 0;
    std::size_t firstFailure_ = SIZE_MAX;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};
