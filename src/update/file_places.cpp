#include "update/file_places.h"

#include "update/download_folder.h"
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

}  // namespace

bool IsSoleNameOf(HANDLE opened, const std::string& path) {
    // Wine opens a link's target whatever is asked and shows the link only by its path.
    const DWORD byPath = GetFileAttributesA(path.c_str());
    FILE_ATTRIBUTE_TAG_INFO tag{};
    BY_HANDLE_FILE_INFORMATION info{};
    return byPath != INVALID_FILE_ATTRIBUTES && !isLink(byPath) &&
           GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag) &&
           !isLink(tag.FileAttributes) && GetFileInformationByHandle(opened, &info) && info.nNumberOfLinks == 1;
}

std::optional<PlaceRefusal> FilePlaceRefusal(const std::string& path, const std::string& listedName) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if (IsFolderLink(path)) return PlaceRefusal::link;
    const winui::KernelHandle opened = openToLookAt(path);
    if (!opened) return std::nullopt;
    if (!IsSoleNameOf(opened.get(), path)) return IsFolderLink(path) ? PlaceRefusal::link : PlaceRefusal::severalNames;
    const std::optional<std::string> stored = longName(path);
    if (stored && winui::lowerAnsi(*stored) != winui::lowerAnsi(withoutTrailingDotsAndBlanks(listedName)))
        return PlaceRefusal::otherLongName;
    return std::nullopt;
}

winui::KernelHandle CreateFileAfresh(const std::string& path) {
    if (IsFolderLink(path)) {
        RemoveFolderLink(path);
    } else {
        // A plain file, or one name of a file with several: only the name goes.
        DeleteFileA(path.c_str());
    }
    // Refused when anything still stands at the name, a link among them.
    return winui::KernelHandle(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}
