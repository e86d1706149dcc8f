/*
 * Loads a .lnk file into the shell's link object and asks it for the stored path; COM must already
 * be initialized by the caller, or creation fails and the result is empty.
 */
#include "shell_link.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

namespace e2e {

namespace {

template <typename Interface>
struct ComRef {
    Interface* p = nullptr;
    ~ComRef() {
        if (p) p->Release();
    }
};

}  // namespace

std::optional<std::wstring> shortcutTarget(const std::filesystem::path& linkFile) {
    ComRef<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p))))
        return std::nullopt;
    ComRef<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))) ||
        FAILED(file.p->Load(linkFile.c_str(), STGM_READ)))
        return std::nullopt;
    wchar_t target[MAX_PATH];
    // A link without a path gives S_FALSE, which FAILED would let through. SLGP_RAWPATH leaves
    // environment variables unexpanded.
    if (link.p->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH) != S_OK) return std::nullopt;
    return std::wstring(target);
}

}  // namespace e2e
