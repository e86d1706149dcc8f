#include "wallchanger/function_module.h"

#include "core/folder_identity.h"
#include "core/jpeg_to_bmp.h"
#include "wallchanger/file_id_record.h"
#include "winui/error.h"
#include "winui/file_stream.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/list_box.h"
#include "winui/status_bar.h"
#include "winui/text.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <string_view>

namespace {

// Whether the last three characters of a name, ASCII letters lower-cased, are `tail`.
bool nameEndsWith(std::string_view name, std::string_view tail) {
    if (name.size() < tail.size()) return false;
    name.remove_prefix(name.size() - tail.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

bool endsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Where the system or the file system refuses the 128-bit file ID class (Windows 7 does),
// the 64-bit file index stands in: there it is all the file systems have.
core::FolderIdentity readFolderIdentity(const std::string& folder) {
    winui::KernelHandle handle(CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return {};
    core::FolderIdentity identity;
    FileIdRecord record;
    if (GetFileInformationByHandleEx(handle.get(), kFileIdInfo, &record, sizeof record)) {
        identity.volumeSerial = record.volumeSerialNumber;
        std::copy(std::begin(record.fileId.Identifier), std::end(record.fileId.Identifier), identity.fileId.begin());
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle.get(), &info))
        identity = core::identityFromIndex(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
    return identity;
}

struct QueuedFolder {
    std::string path;
    bool reachedThroughLink;
};

class FolderWalk {
public:
    FolderWalk(winui::ListBox& fileList, bool eightBitDisplay) : fileList_(fileList), eightBit_(eightBitDisplay) {}

    void run(const std::string& root) {
        queue_.push_back({root, false});
        while (!queue_.empty()) {
            const QueuedFolder& folder = queue_.front();
            if (visits_.enter(folder.path, folder.reachedThroughLink)) enumerate(folder.path);
            queue_.pop_front();
        }
    }

private:
    void enumerate(const std::string& folder) {
        WIN32_FIND_DATAA entry;
        winui::FindHandle search(FindFirstFileA((folder + "*.*").c_str(), &entry));
        if (!search) return;
        do {
            visit(folder, entry);
        } while (FindNextFileA(search.get(), &entry));
    }

    void visit(const std::string& folder, const WIN32_FIND_DATAA& entry) {
        const std::string_view name = entry.cFileName;
        if (name == "." || name == "..") return;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            queue_.push_back({folder + entry.cFileName + "\\", link});
            return;
        }
        if (nameEndsWith(name, "jpg"))
            convertUnlessTwinExists(folder + entry.cFileName);
        else if (nameEndsWith(name, "bmp"))
            fileList_.add(folder + entry.cFileName);
    }

    void convertUnlessTwinExists(const std::string& path) {
        if (!endsWith(winui::lowerAnsi(path), ".jpg")) return;
        const std::string bmpPath = BmpPathFor(path);
        if (winui::fileExists(bmpPath)) return;
        ConvertJpegFile(path, bmpPath, eightBit_);
        fileList_.add(bmpPath);
    }

    winui::ListBox& fileList_;
    bool eightBit_;
    std::deque<QueuedFolder> queue_;
    core::FolderVisits visits_{readFolderIdentity};
};

}  // namespace

std::string BmpPathFor(const std::string& jpegPath) {
    std::string lowered = winui::lowerAnsi(jpegPath);
    return lowered.substr(0, lowered.size() - 4) + ".bmp";
}

void ConvertJpegFile(const std::string& jpegPath, const std::string& bmpPath, bool eightBitDisplay) {
    winui::FileSource source(jpegPath);
    std::unique_ptr<winui::FileSink> sink;
    try {
        core::convertJpegToBmp(source, eightBitDisplay, [&]() -> core::ByteSink& {
            sink = std::make_unique<winui::FileSink>(bmpPath);
            return *sink;
        });
    } catch (const core::JpegError&) {
        // The decoder only knows that the data stopped coming; the file knows why.
        if (const auto code = source.readError()) throw winui::fileReadError(jpegPath, *code);
        throw;
    }
    if (sink) sink->commit();
}

void LoadImageFolder(const std::string& folder, winui::ListBox& fileList, winui::StatusBar& statusBar,
                     bool eightBitDisplay) {
    // An empty path names no folder: nothing is walked, and the count is still told.
    if (!folder.empty()) {
        std::string root = winui::endsWithAnsiChar(folder, '\\') ? folder : folder + "\\";
        fileList.beginUpdate();
        winui::ScopeGuard redraw([&fileList] { fileList.endUpdate(); });
        FolderWalk(fileList, eightBitDisplay).run(root);
    }
    statusBar.setPanelText(0, L"共" + std::to_wstring(fileList.count()) + L"张壁纸");
}

bool ScreenHasEightBitsOrFewer() {
    HDC screen = GetDC(nullptr);
    winui::ScopeGuard release([screen] { ReleaseDC(nullptr, screen); });
    return GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) <= 8;
}
