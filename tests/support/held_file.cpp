#include "held_file.h"

#include <stdexcept>

HeldFile::HeldFile(const std::string& path)
    : file_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr)) {
    if (!file_) throw std::runtime_error("cannot hold " + path + " open: error " + std::to_string(GetLastError()));
}

HeldFile::~HeldFile() {
    if (releaser_.joinable()) releaser_.join();
    release();
}

void HeldFile::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    file_.reset();
    released_.notify_all();
}

void HeldFile::releaseAfter(std::chrono::milliseconds delay) {
    if (releaser_.joinable()) releaser_.join();
    releaser_ = std::thread([this, delay] {
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait_for(lock, delay, [this] { return !file_; });
        file_.reset();
    });
}
