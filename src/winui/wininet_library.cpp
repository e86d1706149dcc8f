/*
 * Loads WinINet on demand and hands out one shared table of its entries, or null, so callers must
 * check the pointer before calling through it.
 */
#include "winui/wininet_library.h"

#include "winui/system_folder.h"

#include <optional>

namespace winui {

namespace {

std::optional<WinInet> load() {
    // Kept for the life of the process, as an import would be.
    HMODULE library = loadSystemLibrary("wininet.dll");
    if (!library) return std::nullopt;
    WinInet api{};
    // The chain stops at the first entry that is missing. A partly filled table is never returned,
    // so a caller holding the table need not test single entries.
    const bool complete = resolveEntry(library, "InternetOpenA", api.InternetOpenA) &&
                          resolveEntry(library, "InternetConnectA", api.InternetConnectA) &&
                          resolveEntry(library, "HttpOpenRequestA", api.HttpOpenRequestA) &&
                          resolveEntry(library, "HttpSendRequestA", api.HttpSendRequestA) &&
                          resolveEntry(library, "HttpQueryInfoA", api.HttpQueryInfoA) &&
                          resolveEntry(library, "InternetSetOptionW", api.InternetSetOptionW) &&
                          resolveEntry(library, "InternetQueryDataAvailable", api.InternetQueryDataAvailable) &&
                          resolveEntry(library, "InternetReadFile", api.InternetReadFile) &&
                          resolveEntry(library, "InternetCloseHandle", api.InternetCloseHandle) &&
                          resolveEntry(library, "InternetGetConnectedState", api.InternetGetConnectedState);
    if (!complete) return std::nullopt;
    return api;
}

}  // namespace

const WinInet* winInet() {
    // Initialised once, even when several threads call first together. A failed load is remembered
    // as well: later calls return null without trying again.
    static const std::optional<WinInet> api = load();
    return api ? &*api : nullptr;
}

}  // namespace winui
