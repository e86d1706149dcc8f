#include "winui/wininet_library.h"

#include "winui/system_folder.h"

#include <optional>

namespace winui {

namespace {

template <typename Entry>
bool resolve(HMODULE library, const char* name, Entry& entry) {
    entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return entry != nullptr;
}

std::optional<WinInet> load() {
    // Kept for the life of the process, as an import would be.
    HMODULE library = loadSystemLibrary("wininet.dll");
    if (!library) return std::nullopt;
    WinInet api{};
    const bool complete = resolve(library, "InternetOpenA", api.InternetOpenA) &&
                          resolve(library, "InternetConnectA", api.InternetConnectA) &&
                          resolve(library, "HttpOpenRequestA", api.HttpOpenRequestA) &&
                          resolve(library, "HttpSendRequestA", api.HttpSendRequestA) &&
                          resolve(library, "HttpQueryInfoA", api.HttpQueryInfoA) &&
                          resolve(library, "InternetSetOptionW", api.InternetSetOptionW) &&
                          resolve(library, "InternetQueryDataAvailable", api.InternetQueryDataAvailable) &&
                          resolve(library, "InternetReadFile", api.InternetReadFile) &&
                          resolve(library, "InternetCloseHandle", api.InternetCloseHandle) &&
                          resolve(library, "InternetGetConnectedState", api.InternetGetConnectedState);
    if (!complete) return std::nullopt;
    return api;
}

}  // namespace

const WinInet* winInet() {
    static const std::optional<WinInet> api = load();
    return api ? &*api : nullptr;
}

}  // namespace winui
