#include "update/Unit_ping.h"

#include "winui/system_folder.h"

#include <winsock2.h>
#include <ipexport.h>
#include <icmpapi.h>

#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// The one module handle of "icmp.dll": every instance loads the library again (the same
// module) and releases it once when it goes.
HMODULE icmpModule = nullptr;

constexpr char kRequest[] = "Test Net - Quarvelon";
constexpr WORD kRequestSize = 20;
constexpr DWORD kReceiveSize = 40;
constexpr DWORD kTimeoutMs = 4000;
static_assert(sizeof kRequest >= kRequestSize);
// The system wants room for the echoed request and an ICMP error's 8 bytes after the record.
static_assert(kReceiveSize >= kRequestSize + 8);

template <typename Entry>
Entry entry(const char* name) {
    return icmpModule ? reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(icmpModule, name))) : nullptr;
}

}  // namespace

Tping::Tping() {
    // The entries are called through these types: they must be the header's declarations,
    // calling convention included (a 32-bit caller that disagrees unbalances the stack).
    static_assert(std::is_same_v<CreateEntry, decltype(&IcmpCreateFile)>);
    static_assert(std::is_same_v<CloseEntry, decltype(&IcmpCloseHandle)>);
    static_assert(std::is_same_v<SendEntry, decltype(&IcmpSendEcho)>);
    icmpModule = winui::loadSystemLibrary("icmp.dll");
    create_ = entry<CreateEntry>("IcmpCreateFile");
    close_ = entry<CloseEntry>("IcmpCloseHandle");
    send_ = entry<SendEntry>("IcmpSendEcho");
    if (create_) echo_ = create_();
}

Tping::Tping(SendEntry send) : Tping() { send_ = send; }

Tping::~Tping() {
    if (close_ && echo_ != INVALID_HANDLE_VALUE) close_(echo_);
    if (icmpModule) FreeLibrary(icmpModule);
}

std::optional<std::string> Tping::Ping(const std::string& address) {
    if (address.empty()) return std::nullopt;
    // Without the library or one of its entries there is nothing to send with.
    if (!create_ || !close_ || !send_ || echo_ == INVALID_HANDLE_VALUE) return std::nullopt;
    const ULONG target = inet_addr(address.c_str());

    char request[kRequestSize];
    std::memcpy(request, kRequest, kRequestSize);
    std::vector<char> receive(kReceiveSize);
    // One reply record followed by room for the echoed data; the record is sized by this
    // build's own layout, which is larger on 64-bit Windows.
    std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + kReceiveSize);
    auto* record = reinterpret_cast<ICMP_ECHO_REPLY*>(reply.data());
    std::memset(record, 0, sizeof(ICMP_ECHO_REPLY));
    record->Data = receive.data();
    IP_OPTION_INFORMATION options{};
    options.Ttl = 64;

    send_(echo_, target, request, kRequestSize, &options, reply.data(), static_cast<DWORD>(reply.size()), kTimeoutMs);

    if (!record->Options.OptionsData) return std::string("500");
    if (*reinterpret_cast<const char*>(record->Options.OptionsData) != request[0]) return std::nullopt;
    return std::to_string(static_cast<unsigned long>(record->RoundTripTime));
}
