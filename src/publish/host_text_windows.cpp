/*
 * Does the system-dependent work with the wide Windows calls, UTF-16 being the middle step of each
 * text conversion. Secret files are created with an access list for the running user alone, and
 * keyFileExposure later reads a key file's owner and access list and hands them to
 * exposureOfSecurity for judgement. Both sides identify the user by the SID that tokenUser
 * fetches. Several results are pointers into a buffer or descriptor, so that memory has to stay
 * alive while they are used.
 */
#include "publish/host_text.h"
#include "publish/key_file_security.h"

#include "publish/publish_error.h"
#include "publish/utf8_paths.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace publish {

namespace {

constexpr UINT codePage936 = 936;

// Converts in two calls, the first to measure and the second to fill. Bytes invalid in the code
// page give nothing instead of substitute characters. Empty text is answered apart, because the
// system call treats a length of 0 as an error.
std::optional<std::wstring> toWide(UINT codePage, std::string_view text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

// Measures and fills like toWide, but cannot report failure: without an error flag, an unpaired
// surrogate becomes the replacement character.
std::string toUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

}  // namespace

std::optional<std::string> toCodePage936(std::string_view utf8) {
    const std::optional<std::wstring> wide = toWide(CP_UTF8, utf8);
    if (!wide) return std::nullopt;
    // Answered here because a measured length of 0 means failure below.
    if (wide->empty()) return std::string();
    const int size = static_cast<int>(wide->size());
    // No best fit: a character that would come out as a look-alike is one that does not fit.
    BOOL usedDefault = FALSE;
    // The measuring call also tells whether a character had to be replaced by the default one, so
    // unsuitable text is refused before anything is filled in and the second call need not ask
    // again.
    const int length =
        WideCharToMultiByte(codePage936, WC_NO_BEST_FIT_CHARS, wide->data(), size, nullptr, 0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault) return std::nullopt;
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage936, WC_NO_BEST_FIT_CHARS, wide->data(), size, ansi.data(), length, nullptr, nullptr);
    return ansi;
}

std::optional<std::string> fromCodePage936(std::string_view ansi) {
    const std::optional<std::wstring> wide = toWide(codePage936, ansi);
    if (!wide) return std::nullopt;
    return toUtf8(*wide);
}

std::string lowerUtf8(std::string_view utf8) {
    std::optional<std::wstring> wide = toWide(CP_UTF8, utf8);
    if (!wide || wide->empty()) return std::string(utf8);
    // Lowers in place, character for character, so the length stays the same.
    CharLowerBuffW(wide->data(), static_cast<DWORD>(wide->size()));
    return toUtf8(*wide);
}

std::vector<std::string> utf8Arguments(int, char**) {
    int count = 0;
    // The parameters are ignored in favour of the wide command line. The array and its strings are
    // one block, released by a single LocalFree after the copies are made; entry 0 is the
    // program's name.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::filesystem::path pathOfCodePage936(std::string_view ansi) {
    const std::optional<std::wstring> wide = toWide(codePage936, ansi);
    // Raises where fromCodePage936 would return nothing, as there is no path to give back.
    if (!wide) throw PublishError("a name that is no code page 936 text");
    return std::filesystem::path(*wide);
}

namespace {

// The running user's TOKEN_USER record, which holds the user's SID.
std::vector<BYTE> tokenUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) throw PublishError("cannot read the user's token");
    DWORD size = 0;
    // Called without a buffer to learn the size; this call is expected to fail. The record has no
    // fixed size, because the SID it points to is stored behind it in the same buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const BOOL read = GetTokenInformation(token, TokenUser, user.data(), size, &size);
    // Closed before the result is looked at, so the failing way out does not leak the handle.
    CloseHandle(token);
    if (!read) throw PublishError("cannot read the user's token");
    return user;
}

// The SID lies inside the vector: it is valid only while `user` lives and is not resized.
PSID sidOf(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// A security descriptor whose access list lets the running user alone at the file, and
// keeps the folder's rules from being inherited: a key written to a shared folder is still
// the publisher's only.
class OwnerOnlyAccess {
public:
    OwnerOnlyAccess() : user_(tokenUser()) {
        PSID sid = sidOf(user_);
        // The entry's structure already contains the first four bytes of the SID, so this is
        // slightly more than needed. A 28-byte SID gives 8 + 12 + 28 = 48 bytes, of which 44 are
        // used.
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        PACL acl = reinterpret_cast<PACL>(acl_.data());
        // The descriptor stores a pointer to the access list, not a copy, so `acl_` must not be
        // resized after this. Marking the list as protected is what stops the folder's inheritable
        // entries from being added to it.
        if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            throw PublishError("cannot make an owner-only access list");
        }
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    // The result points to the descriptor in this object, which points on to `acl_`. The object
    // must therefore stay alive and in place until the file has been created.
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    std::vector<BYTE> user_;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// The volume and file number of a file, or nothing when it cannot be opened.
std::optional<BY_HANDLE_FILE_INFORMATION> fileInformation(const std::filesystem::path& path) {
    // Asks for no read or write access and shares everything, so a file in use elsewhere can still
    // be identified. The backup flag is needed to open folders. Links are followed, so the numbers
    // are those of the target.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL read = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (!read) return std::nullopt;
    return information;
}

}  // namespace

void writeSecretFile(const std::filesystem::path& path, std::string_view bytes) {
    OwnerOnlyAccess access;
    // CREATE_NEW fails for an existing name, and the access list is in force from creation on.
    // With a share mode of 0 nobody else can open the file until it is closed.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, access.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) throw PublishError("cannot create " + utf8Of(path) + " (it may exist already)");
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Has to come before DeleteFileW, which would be refused while this unshared handle is open.
    CloseHandle(file);
    // A short write counts as a failure too, so no partial key is left under the name.
    if (!ok || written != bytes.size()) {
        DeleteFileW(path.c_str());
        throw PublishError("cannot write " + utf8Of(path));
    }
}

namespace {

// The system and the administrators are not counted as others: they can gain access to a file
// whatever its list says.
bool isUserSystemOrAdministrators(PSID sid, PSID user) {
    return EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// The account as icacls names it, "*S-1-…".
std::string sidText(PSID sid) {
    char* text = nullptr;
    // A SID that cannot be written as text still gets a placeholder, so its account is not dropped
    // from the report.
    if (!ConvertSidToStringSidA(sid, &text)) return "*?";
    std::string shown = std::string("*") + text;
    LocalFree(text);
    return shown;
}

// The accounts besides the user, the system and the administrators that the access list
// lets read the file; everyone ("*S-1-1-0") for a file without an access list.
std::vector<std::string> otherReaders(PACL dacl, PSID user) {
    // No access list at all means full access for everyone. That differs from a list with no
    // entries, which lets nobody in and gives no readers here.
    if (dacl == nullptr) return {"*S-1-1-0"};
    std::vector<std::string> readers;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry)) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // Counts plain allow entries that apply to the file itself and include reading.
        // Inherit-only entries merely serve as a pattern for children. Deny entries are passed
        // over, so an account that is both allowed and denied is still named.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0 ||
            (allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) == 0) {
            continue;
        }
        // The SID is stored within the entry, beginning at this field, so its address is the SID's
        // address.
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!isUserSystemOrAdministrators(sid, user)) readers.push_back(sidText(sid));
    }
    return readers;
}

// Drops inherited entries, replaces the user's own grants with full access, and removes the
// accounts given. `removed` carries a space before each account, so " *S-1-1-0" joins on as
// "/remove *S-1-1-0".
std::string mendingCommand(const std::filesystem::path& path, const std::string& removed) {
    return "icacls \"" + utf8Of(path) + "\" /inheritance:r /grant:r \"%USERNAME%:F\"" +
           (removed.empty() ? std::string() : " /remove" + removed);
}

}  // namespace

std::optional<std::string> exposureOfSecurity(const std::filesystem::path& path, PSECURITY_DESCRIPTOR descriptor,
                                              PSID user) {
    const std::string shown = utf8Of(path);
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    BOOL hasDacl = FALSE;
    PACL dacl = nullptr;
    BOOL daclDefaulted = FALSE;
    // A null descriptor is how keyFileExposure says that the security could not be read. This
    // counts as exposure, not as a pass.
    if (descriptor == nullptr || !GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || owner == nullptr ||
        !GetSecurityDescriptorDacl(descriptor, &hasDacl, &dacl, &daclDefaulted)) {
        return "the security of the key file " + shown +
               " cannot be read, so publish cannot tell who else can read it, and whoever reads it signs releases. "
               "Make it yours alone:\n  " + mendingCommand(path, "");
    }
    // Checked before the access list, because an owner may rewrite that list at will and a
    // harmless one would prove nothing.
    if (!isUserSystemOrAdministrators(owner, user)) {
        return "the key file " + shown + " is owned by another account of this machine (" + sidText(owner) +
               "), which can read it whatever its access list says, and whoever reads it signs releases. "
               "Take it and make it yours alone:\n  takeown /f \"" + shown + "\"\n  " + mendingCommand(path, " " + sidText(owner));
    }
    // A descriptor without an access list is handed on as null, which otherReaders takes as open
    // to everyone.
    const std::vector<std::string> readers = otherReaders(hasDacl ? dacl : nullptr, user);
    if (readers.empty()) return std::nullopt;
    std::string accounts;
    for (const std::string& reader : readers) accounts += " " + reader;
    // The message drops the leading space, while the command needs it: " *S-1-1-0" is shown as
    // "*S-1-1-0".
    return "the key file " + shown + " can be read by other accounts of this machine (" + accounts.substr(1) +
           "), and whoever reads it signs releases. Make it yours alone:\n  " + mendingCommand(path, accounts);
}

std::optional<std::string> keyFileExposure(const std::filesystem::path& path) {
    std::vector<BYTE> user = tokenUser();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Owner and access list are not asked for separately, since exposureOfSecurity takes them out
    // of the descriptor.
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return exposureOfSecurity(path, nullptr, sidOf(user));
    }
    std::optional<std::string> exposure = exposureOfSecurity(path, descriptor, sidOf(user));
    // Freed only after the judgement, as the owner and list pointers used there lead into this
    // block. The message is a string of its own and outlives it.
    LocalFree(descriptor);
    return exposure;
}

bool isLink(const std::filesystem::path& path) {
    // These are the attributes of the link itself, not of its target. A path that cannot be
    // reached counts as no link.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void removeLink(const std::filesystem::path& path) {
    // A link to a folder (a junction too) is itself a folder entry, and goes as one.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A path whose attributes cannot be read goes to DeleteFileW, whose failure then raises the
    // error.
    const BOOL removed = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? RemoveDirectoryW(path.c_str())
                             : DeleteFileW(path.c_str());
    if (!removed) throw PublishError("cannot delete the link " + utf8Of(path));
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::optional<BY_HANDLE_FILE_INFORMATION> first = fileInformation(a);
    const std::optional<BY_HANDLE_FILE_INFORMATION> second = fileInformation(b);
    // The file number is 64 bits wide and comes in two halves; both must agree, as must the
    // volume, since numbers repeat across volumes.
    return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh && first->nFileIndexLow == second->nFileIndexLow;
}

bool sameName(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Compares by character value, independent of the user's language; -1 says that the names end
    // at their null, and TRUE ignores case.
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void untranslatedStandardOutput() {
    // Flushed first, so text already buffered is still written under the old mode.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::filesystem::path userDataFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), static_cast<DWORD>(folder.size()));
    // The call returns the length without the null when the value fits, and the size needed with
    // it when not. A value of 300 characters gives 301 against a buffer of 260; the second call,
    // with room for 301, gives 300.
    if (length >= folder.size()) {
        folder.resize(length);
        length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), static_cast<DWORD>(folder.size()));
    }
    // 0 stands for an unset or empty variable; a length still too large means that the value grew
    // between the two calls.
    if (length == 0 || length >= folder.size()) throw PublishError("LOCALAPPDATA is not set: give --history HISTORY_DIR");
    folder.resize(length);
    return std::filesystem::path(folder);
}

std::chrono::year_month_day localToday() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // SYSTEMTIME holds the full year and counts months from 1, so nothing is added.
    return std::chrono::year_month_day{std::chrono::year{now.wYear}, std::chrono::month{now.wMonth},
                                       std::chrono::day{now.wDay}};
}

}  // namespace publish
