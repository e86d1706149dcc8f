/*
 * Runs picture conversions on a set of threads that take numbers in turn from one shared list. A
 * caller adds a conversion, keeps its number and later waits on it; a worker claims disk room,
 * converts with the lock released, then records the outcome under the lock. One mutex guards the
 * list, the counters and the closing flag. Workers and waiting callers sleep on the same condition
 * variable, so a change wakes all of them and each tests its own condition again.
 */
#include "wallchanger/conversion_pool.h"

#include "wallchanger/function_module.h"
#include "winui/file_stream.h"
#include "winui/text.h"

#include <algorithm>
#include <optional>

namespace {

// The room is claimed from the picture's header, before anything is decoded or written. A
// header that cannot be read claims nothing: the conversion then fails with its own error.
std::optional<DiskSpaceGuard::Claim> claimRoomForTwin(DiskSpaceGuard& disk, const std::string& picturePath) {
    std::uint64_t bytes;
    // Only the size is read inside the try: a refusal by claim() below passes through and becomes
    // the conversion's error.
    try {
        bytes = PictureTwinSize(picturePath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return disk.claim(picturePath.substr(0, winui::findLastAnsiChar(picturePath, '\\') + 1), bytes);
}

}  // namespace

ConversionPool::ConversionPool(unsigned workers, bool eightBitDisplay, core::MemoryBudget& budget,
                               DiskSpaceGuard& disk)
    : eightBitDisplay_(eightBitDisplay), budget_(budget), disk_(disk) {
    try {
        // Zero workers still gives one thread; with none, wait() would block for good.
        for (unsigned i = 0; i < std::max(workers, 1u); ++i) workers_.emplace_back([this] { work(); });
    } catch (...) {
        // No destructor runs for a pool that was never made: the workers already started
        // must end here.
        close();
        throw;
    }
}

ConversionPool::~ConversionPool() {
    close();
}

void ConversionPool::close() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a worker that has just tested the flag cannot go to sleep and
        // miss the wake-up.
        closing_ = true;
    }
    changed_.notify_all();
    // Joined with the lock released, since a worker needs it to record its result and leave.
    for (std::thread& worker : workers_) worker.join();
}

std::size_t ConversionPool::add(const std::string& picturePath, const std::string& bmpPath) {
    std::size_t number;
    {
        std::lock_guard lock(mutex_);
        number = conversions_.size();
        Conversion& conversion = conversions_.emplace_back();
        conversion.picturePath = picturePath;
        conversion.bmpPath = bmpPath;
    }
    changed_.notify_all();
    return number;
}

bool ConversionPool::ended(std::size_t number) const {
    std::lock_guard lock(mutex_);
    return conversions_[number].ended;
}

bool ConversionPool::anyFailed() const {
    std::lock_guard lock(mutex_);
    return firstFailure_ != SIZE_MAX;
}

void ConversionPool::wait(std::size_t number) {
    std::unique_lock lock(mutex_);
    // One added after a failure never begins: the failure ends the wait as well.
    changed_.wait(lock, [&] { return conversions_[number].ended || number > firstFailure_; });
    // With conversion 2 failed, wait(5) raises 2's error, while wait(1) still reports its own
    // outcome.
    const Conversion& conversion = conversions_[std::min(number, firstFailure_)];
    if (conversion.error) std::rethrow_exception(conversion.error);
}

bool ConversionPool::mayBegin(std::size_t number) const {
    return number < conversions_.size() && number < firstFailure_;
}

void ConversionPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || mayBegin(nextToBegin_); });
        if (closing_) return;
        const std::size_t number = nextToBegin_++;
        Conversion& conversion = conversions_[number];
        lock.unlock();
        std::exception_ptr error;
        try {
            // Lives to the end of the try block, so the room is given back whether the conversion
            // succeeds or throws.
            const std::optional<DiskSpaceGuard::Claim> room = claimRoomForTwin(disk_, conversion.picturePath);
            ConvertPictureFile(conversion.picturePath, conversion.bmpPath, eightBitDisplay_, &budget_);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        conversion.ended = true;
        conversion.error = error;
        // Conversions under way still finish after a failure, so a lower number may fail later: 4,
        // then 2, leaves 2.
        if (error) firstFailure_ = std::min(firstFailure_, number);
        changed_.notify_all();
    }
}
