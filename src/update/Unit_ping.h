#pragma once
#include <windows.h>
#include <ipexport.h>

#include <optional>
#include <string>

// One ICMP echo through "icmp.dll" of the system folder, loaded for each instance.
class Tping {
public:
    using SendEntry = DWORD(WINAPI*)(HANDLE, ULONG, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);

    Tping();
    // Sends through `send` in place of the library's IcmpSendEcho, so that the reading of
    // a reply can be tried on replies the network would seldom give.
    explicit Tping(SendEntry send);
    ~Tping();
    Tping(const Tping&) = delete;
    Tping& operator=(const Tping&) = delete;

    // The round-trip time in milliseconds as decimal text; "500" when no reply was
    // written; nothing when the address is empty, the reply is not our echo, or the
    // library could not be used.
    std::optional<std::string> Ping(const std::string& address);

private:
    using CreateEntry = HANDLE(WINAPI*)();
    using CloseEntry = BOOL(WINAPI*)(HANDLE);

    HANDLE echo_ = INVALID_HANDLE_VALUE;
    CreateEntry create_ = nullptr;
    CloseEntry close_ = nullptr;
    SendEntry send_ = nullptr;
};
