#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "winui/handles.h"

// Holds a file open the way Windows holds the image of a process that is still ending:
// others may read it, but nobody may replace, rename or delete it until the hold ends.
// Wine lets go of a terminated process's image at once, so tests that must meet the
// locked file a Windows machine shows take a hold like this one instead.
class HeldFile {
public:
    // Opens the file now; throws std::runtime_error when it cannot be opened.
    explicit HeldFile(const std::string& path);
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // Lets go at once, or waits for a release already set to come later.
    ~HeldFile();

    // Lets go of the file now; safe beside a release set to come later.
    void release();
    // Lets go of the file from another thread once the delay has passed, so that the
    // test's own thread can meanwhile run the code that meets the lock.
    void releaseAfter(std::chrono::milliseconds delay);

private:
    winui::KernelHandle file_;
    std::mutex releasing_;
    std::thread releaser_;
};
