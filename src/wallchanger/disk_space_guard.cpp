/*
 * Weighs each request for room against the volume's free space, less what earlier claims still
 * hold. The sums are kept per volume root under a mutex; a granted claim adds to its sum, and its
 * destructor takes the same bytes off again.
 */
#include "wallchanger/disk_space_guard.h"

#include "winui/error.h"
#include "winui/text.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;
constexpr std::uint64_t largestReserve = 1024 * mebibyte;

// The root of the volume that holds the folder: claims on one volume add up.
std::wstring volumeOf(const std::wstring& folder) {
    wchar_t root[MAX_PATH + 1];
    if (GetVolumePathNameW(folder.c_str(), root, MAX_PATH + 1)) return root;
    return folder;
}

std::string withoutTrailingBackslash(const std::string& folder) {
    return winui::endsWithAnsiChar(folder, '\\') ? folder.substr(0, folder.size() - 1) : folder;
}

}  // namespace

// The moved-from claim loses its guard, so the bytes are released once.
DiskSpaceGuard::Claim::Claim(Claim&& other) noexcept
    : guard_(std::exchange(other.guard_, nullptr)), volume_(std::move(other.volume_)), bytes_(other.bytes_) {}

DiskSpaceGuard::Claim::~Claim() {
    if (guard_) guard_->release(volume_, bytes_);
}

DiskSpaceGuard::Claim DiskSpaceGuard::claim(const std::string& folder, std::uint64_t bytes) {
    const std::wstring wideFolder = winui::wideFromAnsi(folder);
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    // A claim without a guard holds nothing and releases nothing.
    if (!GetDiskFreeSpaceExW(wideFolder.c_str(), &available, &total, nullptr)) return Claim(nullptr, {}, 0);
    std::wstring volume = volumeOf(wideFolder);
    std::lock_guard lock(mutex_);
    std::uint64_t& claimed = claimed_[volume];
    // Capped at what is available, so the unsigned subtraction cannot wrap below zero.
    const std::uint64_t free = available.QuadPart - std::min(claimed, available.QuadPart);
    // A 10 GiB volume keeps 512 MiB free; from 20 GiB up the reserve stays at 1 GiB.
    const std::uint64_t reserve = std::min(largestReserve, total.QuadPart / 20);
    if (free < reserve || free - reserve < bytes) {
        throw winui::Error("磁盘空间不足: " + winui::utf8FromAnsi(withoutTrailingBackslash(folder)) + " 需要 " +
                           std::to_string((bytes + mebibyte - 1) / mebibyte) + " MB, 仅剩 " +
                           std::to_string(free / mebibyte) + " MB.");
    }
    claimed += bytes;
    return Claim(this, std::move(volume), bytes);
}

void DiskSpaceGuard::release(const std::wstring& volume, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    claimed_[volume] -= bytes;
}
