#include "wallchanger/function_module.h"

#include "core/jpeg_to_bmp.h"
#include "winui/file_stream.h"
#include "winui/files.h"
#include "winui/list_box.h"
#include "winui/status_bar.h"
#include "winui/text.h"

#include <windows.h>

#include <deque>
#include <memory>
#include <set>
#include <utility>

namespace {

// The last three characters of a name with ASCII letters lower-cased.
std::string lastThreeLower(const std::string& name) {
    std::string tail = name.size() >= 3 ? name.substr(name.size() - 3) : name;
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A folder's identity on its volume, so that a folder reached again through a link (a
// junction, or a symbolic link back up the tree) is not walked a second time.
using FolderId = std::pair<DWORD, ULONGLONG>;

bool folderId(const std::string& folder, FolderId& id) {
    HANDLE handle = CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(handle, &info) != FALSE;
    CloseHandle(handle);
    if (ok) id = {info.dwVolumeSerialNumber, (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return ok;
}

class FolderWalk {
public:
    FolderWalk(winui::ListBox& fileList, bool eightBitDisplay) : fileList_(fileList), eightBit_(eightBitDisplay) {}

    void run(const std::string& root) {
        queue_.push_back(root);
        while (!queue_.empty()) {
            if (firstVisit(queue_.front())) enumerate(queue_.front());
            queue_.pop_front();
        }
    }

private:
    bool firstVisit(const std::string& folder) {
        FolderId id;
        // A folder whose identity cannot be read is walked; its enumeration decides.
        return !folderId(folder, id) || visited_.insert(id).second;
    }

    void enumerate(const std::string& folder) {
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA((folder + "*.*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return;
        struct Closer {
            HANDLE h;
            ~Closer() { FindClose(h); }
        } closer{search};
        do {
            visit(folder, entry);
        } while (FindNextFileA(search, &entry));
    }

    void visit(const std::string& folder, const WIN32_FIND_DATAA& entry) {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") return;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            queue_.push_back(folder + name + "\\");
            return;
        }
        const std::string tail = lastThreeLower(name);
        if (tail == "jpg") {
            const std::string path = folder + name;
            if (!endsWith(winui::lowerAnsi(path), ".jpg")) return;
            const std::string bmpPath = BmpPathFor(path);
            if (!winui::fileExists(bmpPath)) {
                ConvertJpegFile(path, bmpPath, eightBit_);
                fileList_.add(bmpPath);
            }
        } else if (tail == "bmp") {
            fileList_.add(folder + name);
        }
    }

    winui::ListBox& fileList_;
    bool eightBit_;
    std::deque<std::string> queue_;
    std::set<FolderId> visited_;
};

}  // namespace

std::string BmpPathFor(const std::string& jpegPath) {
    std::string lowered = winui::lowerAnsi(jpegPath);
    return lowered.substr(0, lowered.size() - 4) + ".bmp";
}

void ConvertJpegFile(const std::string& jpegPath, const std::string& bmpPath, bool eightBitDisplay) {
    winui::FileSource source(jpegPath);
    std::unique_ptr<winui::FileSink> sink;
    core::convertJpegToBmp(source, eightBitDisplay, [&]() -> core::ByteSink& {
        sink = std::make_unique<winui::FileSink>(bmpPath);
        return *sink;
    });
    if (sink) sink->commit();
}

void LoadImageFolder(const std::string& folder, winui::ListBox& fileList, winui::StatusBar& statusBar,
                     bool eightBitDisplay) {
    // An empty path names no folder: nothing is walked, and the count is still told.
    if (!folder.empty()) {
        std::string root = winui::endsWithAnsiChar(folder, '\\') ? folder : folder + "\\";
        fileList.beginUpdate();
        struct Redraw {
            winui::ListBox& list;
            ~Redraw() { list.endUpdate(); }
        } redraw{fileList};
        FolderWalk(fileList, eightBitDisplay).run(root);
    }
    statusBar.setPanelText(0, L"共" + std::to_wstring(fileList.count()) + L"张壁纸");
}

bool ScreenHasEightBitsOrFewer() {
    HDC screen = GetDC(nullptr);
    int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits <= 8;
}
