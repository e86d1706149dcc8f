#pragma once
#include <windows.h>
#include <wininet.h>

namespace winui {

// The WinINet entries the programs call, from "wininet.dll" of the system folder. The
// library is not imported: the loader resolves imports before the program runs, by a
// search that tries the program's own folder first, and WinINet is none of the libraries
// the system always takes from its own folder.
struct WinInet {
    decltype(&::InternetOpenA) InternetOpenA;
    decltype(&::InternetConnectA) InternetConnectA;
    decltype(&::HttpOpenRequestA) HttpOpenRequestA;
    decltype(&::HttpSendRequestA) HttpSendRequestA;
    decltype(&::HttpQueryInfoA) HttpQueryInfoA;
    decltype(&::InternetSetOptionW) InternetSetOptionW;
    decltype(&::InternetQueryDataAvailable) InternetQueryDataAvailable;
    decltype(&::InternetReadFile) InternetReadFile;
    decltype(&::InternetCloseHandle) InternetCloseHandle;
    decltype(&::InternetGetConnectedState) InternetGetConnectedState;
};

// The entries, loaded at the first call; null when the library or one of its entries
// cannot be had.
const WinInet* winInet();

}  // namespace winui
