#include "wallchanger/function_module.h"

#include "core/folder_identity.h"
#include "core/gif_to_bmp.h"
#include "core/jpeg_to_bmp.h"
#include "core/picture_twin_size.h"
#include "core/png_to_bmp.h"
#include "core/webp_to_bmp.h"
#include "wallchanger/conversion_pool.h"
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
#include <bit>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

namespace {

// What the conversions of one scan may hold together. A 32-bit program has 2 GiB of
// address space; with the program around them the scan stays under 768 MiB of private
// memory, and one picture at the decoder's limit (512 MiB) still converts.
constexpr std::uint64_t scanMemoryBudget = 640ull * 1024 * 1024;

// Whether the last characters of a name, ASCII letters lower-cased, are `tail`.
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

// An entry of the image list in walk order: a BMP found, or the twin of a conversion that
// may still be under way.
struct PendingEntry {
    std::string path;
    std::optional<std::size_t> conversion;
};

// The walk runs on the calling thread and hands the conversions it meets to the pool;
// the list takes each entry, in walk order, once everything before it is ready. The first
// failure in walk order ends the scan: what was listed before it stays, the walk stops,
// and nothing after it is listed.
class FolderWalk {
public:
    FolderWalk(winui::ListBox& fileList, ConversionPool& conversions, bool moreFormats)
        : fileList_(fileList), conversions_(conversions), moreFormats_(moreFormats) {}

    void run(const std::string& root) {
        queue_.push_back({root, false});
        while (!queue_.empty() && !conversions_.anyFailed()) {
            const QueuedFolder& folder = queue_.front();
            if (visits_.enter(folder.path, folder.reachedThroughLink)) enumerate(folder.path);
            queue_.pop_front();
        }
        while (!pending_.empty()) listNext();
    }

private:
    // Names come through the wide calls and are taken in the code page only when it holds
    // them exactly: through the ANSI calls, a name with a character the code page lacks
    // came back with "?" in its place, a path no call can open. Such an entry is left
    // out, file or folder, as a folder that cannot be enumerated is. A folder whose search
    // path is longer than the ANSI calls take (MAX_PATH characters once converted) stays
    // out as it did through them, since no ANSI call could open its files.
    void enumerate(const std::string& folder) {
        const std::wstring pattern = winui::wideFromAnsi(folder + "*.*");
        if (pattern.size() > MAX_PATH) return;
        WIN32_FIND_DATAW entry;
        winui::FindHandle search(FindFirstFileW(pattern.c_str(), &entry));
        if (!search) return;
        do {
            if (const auto name = winui::exactAnsiFromWide(entry.cFileName)) visit(folder, *name, entry.dwFileAttributes);
            listReady();
            if (conversions_.anyFailed()) return;
        } while (FindNextFileW(search.get(), &entry));
    }

    void visit(const std::string& folder, const std::string& name, DWORD attributes) {
        if (name == "." || name == "..") return;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            queue_.push_back({folder + name + "\\", link});
            return;
        }
        if (nameEndsWith(name, "jpg"))
            convertUnlessTwinExists(folder + name, ".jpg");
        else if (nameEndsWith(name, "bmp"))
            pending_.push_back({folder + name, std::nullopt});
        else if (moreFormats_)
            for (const std::string_view extension : {".png", ".webp", ".gif"})
                if (nameEndsWith(name, extension)) convertUnlessTwinExists(folder + name, extension);
    }

    // A twin this scan is still writing counts as there, as it would once written.
    void convertUnlessTwinExists(const std::string& path, std::string_view extension) {
        if (!endsWith(winui::lowerAnsi(path), extension)) return;
        std::string bmpPath = BmpPathFor(path);
        if (twinsBeingWritten_.contains(bmpPath) || winui::fileExists(bmpPath)) return;
        twinsBeingWritten_.insert(bmpPath);
        const std::size_t conversion = conversions_.add(path, bmpPath);
        pending_.push_back({std::move(bmpPath), conversion});
    }

    // Lists the entries at the front that need no more waiting.
    void listReady() {
        while (!pending_.empty() &&
               (!pending_.front().conversion || conversions_.ended(*pending_.front().conversion)))
            listNext();
    }

    void listNext() {
        const PendingEntry& entry = pending_.front();
        if (entry.conversion) conversions_.wait(*entry.conversion);
        fileList_.add(entry.path);
        pending_.pop_front();
    }

    winui::ListBox& fileList_;
    ConversionPool& conversions_;
    const bool moreFormats_;
    std::deque<QueuedFolder> queue_;
    std::deque<PendingEntry> pending_;
    std::set<std::string> twinsBeingWritten_;
    core::FolderVisits visits_{readFolderIdentity};
};

// The decoder only knows that the data stopped coming; the file knows why.
void throwReadError(const winui::FileSource& source, const std::string& path) {
    if (const auto code = source.readError()) throw winui::fileReadError(path, *code);
}

}  // namespace

std::string BmpPathFor(const std::string& picturePath) {
    std::string lowered = winui::lowerAnsi(picturePath);
    return lowered.substr(0, lowered.rfind('.')) + ".bmp";
}

void ConvertPictureFile(const std::string& picturePath, const std::string& bmpPath, bool eightBitDisplay,
                        core::MemoryBudget* budget) {
    winui::FileSource source(picturePath);
    std::unique_ptr<winui::FileSink> sink;
    const std::function<core::ByteSink&()> openSink = [&]() -> core::ByteSink& {
        sink = std::make_unique<winui::FileSink>(bmpPath);
        return *sink;
    };
    const COLORREF desktop = GetSysColor(COLOR_DESKTOP);
    const core::BmpColour background{GetRValue(desktop), GetGValue(desktop), GetBValue(desktop)};
    try {
        if (nameEndsWith(picturePath, ".png"))
            core::convertPngToBmp(source, background, openSink, budget);
        else if (nameEndsWith(picturePath, ".webp"))
            core::convertWebpToBmp(source, background, openSink, budget);
        else if (nameEndsWith(picturePath, ".gif"))
            core::convertGifToBmp(source, background, openSink, budget);
        else
            core::convertJpegToBmp(source, eightBitDisplay, openSink, budget);
    } catch (const core::JpegError&) {
        throwReadError(source, picturePath);
        throw;
    } catch (const core::PictureError&) {
        throwReadError(source, picturePath);
        throw;
    }
    if (sink) sink->commit();
}

std::uint64_t PictureTwinSize(const std::string& picturePath) {
    winui::FileSource source(picturePath);
    if (nameEndsWith(picturePath, ".png")) return core::pngTwinSize(source);
    if (nameEndsWith(picturePath, ".webp")) return core::webpTwinSize(source);
    if (nameEndsWith(picturePath, ".gif")) return core::gifTwinSize(source);
    return core::bmpTwinSize(source);
}

void LoadImageFolder(const std::string& folder, winui::ListBox& fileList, winui::StatusBar& statusBar,
                     bool eightBitDisplay, unsigned workers, bool moreFormats) {
    // An empty path names no folder: nothing is walked, and the count is still told.
    if (!folder.empty()) {
        std::string root = winui::endsWithAnsiChar(folder, '\\') ? folder : folder + "\\";
        fileList.beginUpdate();
        winui::ScopeGuard redraw([&fileList] { fileList.endUpdate(); });
        core::MemoryBudget budget(scanMemoryBudget);
        DiskSpaceGuard disk;
        ConversionPool conversions(workers, eightBitDisplay, budget, disk);
        FolderWalk(fileList, conversions, moreFormats).run(root);
    }
    statusBar.setPanelText(0, L"共" + std::to_wstring(fileList.count()) + L"张壁纸");
}

unsigned ScanWorkerCount() {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 1;
    return std::clamp(static_cast<unsigned>(std::popcount(processMask)), 1u, 8u);
}

bool ScreenHasEightBitsOrFewer() {
    HDC screen = GetDC(nullptr);
    winui::ScopeGuard release([screen] { ReleaseDC(nullptr, screen); });
    return GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) <= 8;
}
