#include "update/file_places.h"

#include "update/folder_checks.h"
#include "winui/text.h"

namespace {

bool isLink(DWORD attributes) { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }

// The file itself, even where it is a link, to ask what it is.
winui::KernelHandle openToLookAt(const std::string& path) {
    return winui::KernelHandle(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
}

// The name as the system keeps it: trailing dots and blanks are dropped.
std::string withoutTrailingDotsAndBlanks(const std::string& name) {
    const std::size_t last = name.find_last_not_of(". ");
    return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

// The last part of the long form of `path`, the name the system stores for the file there.
std::optional<std::string> longName(const std::string& path) {
    const DWORD size = GetLongPathNameA(path.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::string full(size, '\0');
    const DWORD length = GetLongPathNameA(path.c_str(), full.data(), size);
    if (length == 0 || length >= size) return std::nullopt;
    full.resize(length);
    const std::size_t separator = winui::findLastAnsiChar(full, '\\');
    return separator == std::string::npos ? full : full.substr(separator + 1);
}

// The full path the system gives for what the handle reached, without the "\\?\" prefix.
// The size asked for is grown until the path fits: Wine's answer to a buffer too small
// leaves out the terminating zero that Windows' counts.
std::optional<std::string> finalPathOf(HANDLE opened) {
    std::string path(MAX_PATH, '\0');
    DWORD length = 0;
    for (int tries = 0; tries < 3; ++tries) {
        length = GetFinalPathNameByHandleA(opened, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return std::nullopt;
        if (length < path.size()) break;
        path.assign(length + 1, '\0');
    }
    if (length >= path.size()) return std::nullopt;
    path.resize(length);
    if (path.starts_with("\\\\?\\UNC\\")) return "\\\\" + path.substr(8);
    if (path.starts_with("\\\\?\\")) return path.substr(4);
    return path;
}

// Whether the handle reached the file at `path` itself: its full path is the folder's, then
// the name stored at `path`. Wine shows a link to a file as the file it leads to, not as a
// reparse point, and reaches that file through it; only the path it reached tells.
bool namesItsPlace(HANDLE opened, const std::string& path) {
    const std::size_t separator = winui::findLastAnsiChar(path, '\\');
    if (separator == std::string::npos) return false;
    std::string folder = path.substr(0, separator);
    while (folder.size() > 2 && winui::endsWithAnsiChar(folder, '\\')) folder.pop_back();
    if (folder.size() == 2 && folder[1] == ':') folder += '\\';
    const winui::KernelHandle folderHandle = openToLookAt(folder);
    const std::optional<std::string> folderPath = folderHandle ? finalPathOf(folderHandle.get()) : std::nullopt;
    const std::optional<std::string> reached = finalPathOf(opened);
    const std::optional<std::string> name = longName(path);
    if (!folderPath || !reached || !name) return false;
    const std::string expected =
        *folderPath + (winui::endsWithAnsiChar(*folderPath, '\\') ? "" : "\\") + *name;
    return winui::lowerAnsi(*reached) == winui::lowerAnsi(expected);
}

// No link shows at the path or on the handle, and the handle reached the place itself.
bool reachedAsItself(HANDLE opened, const std::string& path) {
    const DWORD byPath = GetFileAttributesA(path.c_str());
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return byPath != INVALID_FILE_ATTRIBUTES && !isLink(byPath) &&
           GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag) &&
           !isLink(tag.FileAttributes) && namesItsPlace(opened, path);
}

bool hasOneName(HANDLE opened) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(opened, &info) && info.nNumberOfLinks == 1;
}

}  // namespace

bool IsSoleNameOf(HANDLE opened, const std::string& path) {
    return reachedAsItself(opened, path) && hasOneName(opened);
}

std::optional<PlaceRefusal> FilePlaceRefusal(const std::string& path, const std::string& listedName) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if (IsFolderLink(path)) return PlaceRefusal::link;
    const winui::KernelHandle opened = openToLookAt(path);
    if (!opened) return std::nullopt;
    if (!reachedAsItself(opened.get(), path)) return PlaceRefusal::link;
    if (!hasOneName(opened.get())) return PlaceRefusal::severalNames;
    const std::optional<std::string> stored = longName(path);
    if (stored && winui::lowerAnsi(*stored) != winui::lowerAnsi(withoutTrailingDotsAndBlanks(listedName)))
        return PlaceRefusal::otherLongName;
    return std::nullopt;
}

bool DeleteFileAsItself(const std::string& path) {
    if (IsFolderLink(path)) return RemoveFolderLink(path);
    {
        const winui::KernelHandle opened = openToLookAt(path);
        // A link the system reaches only through its target is left: deleting it would
        // delete the target (Wine).
        if (!opened || !reachedAsItself(opened.get(), path)) return false;
        // The mark belongs to the file, not to a name: one shared with another name stays.
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            if (!hasOneName(opened.get())) return false;
            SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        }
    }
    return DeleteFileA(path.c_str()) != FALSE;
}

winui::KernelHandle CreateFileAfresh(const std::string& path) {
    // A plain file, or one name of a file with several: only the name goes.
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileAsItself(path);
    // Refused when anything still stands at the name, a link among them.
    return winui::KernelHandle(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}
