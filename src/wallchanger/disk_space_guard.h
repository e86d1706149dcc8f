#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// Keeps the scan's BMP twins from filling a volume. Before a conversion starts, its twin
// claims the room it will take; the claim is refused when the volume would be left with
// less free than 1 GiB or 5 % of its size, whichever is less. Twins still being written
// count as taken until their claims go, so two workers cannot both be given the last room.
class DiskSpaceGuard {
public:
    DiskSpaceGuard() = default;
    DiskSpaceGuard(const DiskSpaceGuard&) = delete;
    DiskSpaceGuard& operator=(const DiskSpaceGuard&) = delete;

    // Held while the twin is written; gives its room back when it goes.
    class Claim {
    public:
        Claim(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        Claim& operator=(Claim&&) = delete;
        ~Claim();

    private:
        friend class DiskSpaceGuard;
        Claim(DiskSpaceGuard* guard, std::wstring volume, std::uint64_t bytes)
            : guard_(guard), volume_(std::move(volume)), bytes_(bytes) {}
        DiskSpaceGuard* guard_;
        std::wstring volume_;
        std::uint64_t bytes_;
    };

    // Claims `bytes` on the volume of `folder` (an ANSI path, with or without its trailing
    // "\"). Raises "磁盘空间不足: <folder> 需要 <N> MB, 仅剩 <M> MB." when they do not fit. A
    // volume that does not tell its free space is not guarded: its writes tell.
    Claim claim(const std::string& folder, std::uint64_t bytes);

private:
    void release(const std::wstring& volume, std::uint64_t bytes);

    std::mutex mutex_;
    std::map<std::wstring, std::uint64_t> claimed_;  // by volume root
};
