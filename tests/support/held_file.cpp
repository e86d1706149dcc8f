/*
 * Opens the file sharing reads only, so that others' writes, renames and deletes fail until the
 * handle is reset, by the caller or by a delayed thread.
 */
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
    std::lock_guard lock(releasing_);
    file_.reset();
}

void HeldFile::releaseAfter(std::chrono::milliseconds delay) {
    // Assigning to a joinable std::thread ends the program, so a second call first waits out the
    // earlier delay.
    if (releaser_.joinable()) releaser_.join();
    releaser_ = std::thread([this, delay] {
        std::this_thread::sleep_for(delay);
        release();
    });
}
