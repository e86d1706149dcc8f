#include "winui/http_get.h"

#include "core/http_transfer.h"
#include "winui/application.h"
#include "winui/error.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/internet_request.h"
#include "winui/text.h"
#include "winui/window_class.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace winui {

namespace {

const wchar_t* const kWindowClass = L"WinUiHttpGet";
const char* const kAgent = "UtilMind HTTPGet";
constexpr UINT kProgressMessage = WM_APP + 1;
constexpr UINT kEndedMessage = WM_APP + 2;
constexpr UINT_PTR kFirstByteTimer = 1;

// The body goes to disk and to the progress event in pieces of this size at most.
constexpr std::size_t kPieceSize = 1025;
// The network is read in whole pieces, many at a time: each read of WinINet costs far
// more than a piece, and a full block then cuts into pieces of exactly kPieceSize.
constexpr std::size_t kBlockSize = 64 * kPieceSize;
// How long a released component waits for its worker before leaving it to end alone.
constexpr DWORD kReleaseWaitMs = 2000;

struct Progress {
    std::int64_t totalSize;
    std::int64_t readed;
};

// A wait for the server as long as the stall window is a stall by itself, so no read waits
// longer. (Wine keeps the timeout a request was sent with, so it is set once, up front.)
std::uint32_t readTimeout(const HttpGetSettings& settings) {
    if (!settings.receiveTimeoutMs) return settings.stallWindowMs;
    return std::min(settings.receiveTimeoutMs, settings.stallWindowMs);
}

// The log's form of a file the transfer could not use.
Error downloadFileError(const char* what, const std::string& fileName, DWORD code) {
    return Error(std::string(what) + " \"" + utf8FromAnsi(fileName) + "\": " + systemMessage(code));
}

core::SavedDownload savedDownload(const std::string& fileName) {
    core::SavedDownload saved;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(fileName.c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        saved.downloadExists = true;
        saved.downloadSize = static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    }
    std::string companion = fileName + ".log";
    saved.companionExists = fileExists(companion);
    if (saved.downloadExists && saved.companionExists) {
        try {
            saved.companionText = readFileBytes(companion);
        } catch (const std::exception&) {
            throw Error("无法读取文件 \"" + utf8FromAnsi(companion) + "\"");
        }
    }
    return saved;
}

void writeCompanion(const std::string& fileName, const std::string& text) {
    const std::string companion = fileName + ".log";
    KernelHandle file(CreateFileA(companion.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size())
        throw downloadFileError("无法写入文件", companion, GetLastError());
}

// The download on disk: created anew, or opened as it is to be continued.
class DownloadFile {
public:
    enum class Mode { Create, Continue };

    DownloadFile(const std::string& fileName, Mode mode)
        : fileName_(fileName),
          file_(CreateFileA(fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            mode == Mode::Create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (!file_)
            throw downloadFileError(mode == Mode::Create ? "无法创建文件" : "无法打开文件", fileName, GetLastError());
    }

    void seek(std::int64_t offset) {
        LARGE_INTEGER at;
        at.QuadPart = offset;
        if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) fail();
    }

    void startOver() {
        seek(0);
        if (!SetEndOfFile(file_.get())) fail();
    }

    void write(const char* data, std::size_t size) {
        DWORD written = 0;
        if (!WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, nullptr) || written != size) fail();
    }

private:
    [[noreturn]] void fail() { throw downloadFileError("无法写入文件", fileName_, GetLastError()); }

    std::string fileName_;
    KernelHandle file_;
};

}  // namespace

// One transfer: its worker thread, and a hidden window that carries the worker's messages
// to the window thread. The window owns the transfer and goes when the worker has ended,
// so the worker never talks to a window that is no longer there.
class HttpTransfer {
public:
    static HttpTransfer* start(HttpGet& owner) {
        auto transfer = std::unique_ptr<HttpTransfer>(new HttpTransfer(owner));
        registerWindowClass({.name = kWindowClass, .proc = windowProc});
        transfer->window_ = createWindow({.className = kWindowClass, .text = {}, .parent = HWND_MESSAGE});
        SetWindowLongPtrW(transfer->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(transfer.get()));
        HttpTransfer* started = transfer.release();
        started->thread_.reset(CreateThread(nullptr, 0, threadMain, started, 0, nullptr));
        if (!started->thread_) {
            DWORD code = GetLastError();
            DestroyWindow(started->window_);
            throw Error("Cannot start the download: " + systemMessage(code));
        }
        if (started->settings_.firstByteTimeoutMs)
            SetTimer(started->window_, kFirstByteTimer, started->settings_.firstByteTimeoutMs, nullptr);
        return started;
    }

    // The owner is going: no event may reach it any more. The worker is asked to stop and
    // given a moment to do so; its progress messages are answered meanwhile (and
    // ignored), so it cannot hang on a window thread that waits for it.
    void abandon() {
        owner_ = nullptr;
        cancelled_ = true;
        if (request_) request_->close();
        if (waitForWorker(kReleaseWaitMs)) DestroyWindow(window_);
    }

private:
    explicit HttpTransfer(HttpGet& owner)
        : owner_(&owner), settings_(owner.settings), startedAt_(GetTickCount64()), timeLimitMs_(timeLimit(settings_)) {
        if (std::optional<core::HttpAddress> address = core::httpAddressOf(settings_.url))
            request_ = std::make_unique<InternetRequest>(InternetRequestArgs{
                .agent = kAgent,
                .address = *address,
                .reload = !settings_.useCache,
                // A file republished under the same address the same day must not come
                // from a cache on the way; "no-cache" makes the cache ask the server, and an
                // unchanged file still comes from it.
                .fresh = !settings_.useCache,
                .connectTimeoutMs = settings_.connectTimeoutMs,
                .receiveTimeoutMs = readTimeout(settings_),
            });
    }

    static DWORD WINAPI threadMain(void* parameter) {
        static_cast<HttpTransfer*>(parameter)->work();
        return 0;
    }

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* transfer = reinterpret_cast<HttpTransfer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (msg) {
        case kProgressMessage:
            if (transfer) transfer->progressArrived(*reinterpret_cast<const Progress*>(lParam));
            return 0;
        case kEndedMessage:
            if (transfer) transfer->ended();
            return 0;
        case WM_TIMER:
            if (transfer && wParam == kFirstByteTimer) transfer->bodyLate();
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            delete transfer;
            break;
        default:
            break;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    // On the worker thread.
    void work() {
        try {
            fetch();
        } catch (const std::exception& error) {
            state_.error = error.what();
        }
        if (request_) request_->close();
        // A download that is not the listed file is of no use to a later transfer either.
        if (discardDownload_) {
            DeleteFileA(settings_.fileName.c_str());
            DeleteFileA((settings_.fileName + ".log").c_str());
        }
        PostMessageW(window_, kEndedMessage, 0, 0);
    }

    void fetch() {
        const std::optional<core::ExpectedFile>& expected = settings_.expected;
        core::ResumePoint resume = core::resumePoint(savedDownload(settings_.fileName), expected);

        // A request that fails raises nothing here: the stages below then get no answer.
        bool answered = send("");
        // Given up while the server kept it waiting: the download may be another
        // transfer's by now.
        if (cancelled_) return;
        std::optional<std::string> length = answer(HTTP_QUERY_CONTENT_LENGTH, answered);
        if (length) {
            state_.contentLength = core::parseContentLength(*length);
            if (!state_.contentLength) throw Error("服务器声明的大小无效: \"" + *length + "\"");
        }
        if (refuseSize(core::announcedLengthRefusal(state_.contentLength, expected, 0))) return;
        std::int64_t totalSize = state_.contentLength.value_or(0);

        std::string lastModified = answer(HTTP_QUERY_LAST_MODIFIED, answered).value_or("");
        if (!lastModified.empty()) writeCompanion(settings_.fileName, core::companionText(lastModified, expected));

        if (!core::continuesDownload(resume.stamp, lastModified)) {
            DownloadFile file(settings_.fileName, DownloadFile::Mode::Create);
            if (answered) receiveBody(file, totalSize);
            return;
        }
        state_.resumeOffset = resume.offset;
        answered = send(core::rangeHeader(resume.offset, totalSize, resume.stamp));
        if (cancelled_ || !answered) return;
        DownloadFile file(settings_.fileName, DownloadFile::Mode::Continue);
        file.seek(resume.offset);
        std::string contentRange = answer(HTTP_QUERY_CONTENT_RANGE, true).value_or("");
        switch (core::judgeRangeAnswer(request_->status(), contentRange, resume.offset, totalSize)) {
        case core::RangeAnswer::Append:
            break;
        case core::RangeAnswer::Complete:
            return;
        case core::RangeAnswer::StartOver:
            file.startOver();
            state_.resumeOffset = 0;
            break;
        }
        std::optional<std::int64_t> rest = core::parseContentLength(answer(HTTP_QUERY_CONTENT_LENGTH, true).value_or(""));
        if (refuseSize(core::announcedLengthRefusal(rest, expected, state_.resumeOffset))) return;
        receiveBody(file, totalSize);
    }

    // Ends the transfer for a size other than the expected file's, and has the download
    // deleted.
    bool refuseSize(const std::optional<std::string>& refusal) {
        if (!refusal) return false;
        state_.refusal = *refusal;
        discardDownload_ = true;
        return true;
    }

    bool send(const std::string& extraHeaders) {
        if (!request_) {
            state_.requestFailure = "不是 HTTP 地址: " + utf8FromAnsi(settings_.url);
            return false;
        }
        if (std::optional<std::string> failure = request_->send(extraHeaders)) {
            state_.requestFailure = *failure;
            return false;
        }
        return true;
    }

    std::optional<std::string> answer(DWORD query, bool answered) const {
        return answered ? request_->header(query) : std::nullopt;
    }

    void receiveBody(DownloadFile& file, std::int64_t totalSize) {
        std::vector<char> block(kBlockSize);
        core::StallWatch watch(settings_.stallBytes, settings_.stallWindowMs, GetTickCount64());
        for (;;) {
            if (cancelled_) return;
            std::size_t got = request_->read(block.data(), block.size(), readFailure_);
            if (got == 0) {
                // A read that timed out past the time limit is too slow a transfer, once the
                // window had passed a stall; a body that ended is neither.
                if (readFailure_.empty()) return;
                if (overdue())
                    refuseAsSlow();
                else if (watch.stalled(GetTickCount64()))
                    refuseAsStalled(watch);
                return;
            }
            std::size_t fit = core::bytesThatFit(settings_.expected, state_.resumeOffset, state_.received, got);
            if (!write(file, block.data(), fit, totalSize)) return;
            if (fit < got) {
                refuseSize(core::oversizeReason(settings_.expected->size));
                return;
            }
            if (announcedBodyArrived()) continue;
            watch.gained(state_.received, GetTickCount64());
            if (overdue()) return refuseAsSlow();
            if (watch.stalled(GetTickCount64())) return refuseAsStalled(watch);
        }
    }

    static std::optional<std::uint64_t> timeLimit(const HttpGetSettings& settings) {
        if (!settings.expected) return std::nullopt;
        return core::transferTimeLimitMs(settings.expected->size, settings.floorBytesPerSecond,
                                         settings.timeAllowanceMs);
    }

    bool overdue() const { return timeLimitMs_ && GetTickCount64() - startedAt_ >= *timeLimitMs_; }

    bool announcedBodyArrived() const {
        return state_.contentLength && state_.resumeOffset + state_.received >= *state_.contentLength;
    }

    // Writes the bytes in pieces, each followed by its progress event; false when the
    // transfer was cancelled meanwhile.
    bool write(DownloadFile& file, const char* data, std::size_t size, std::int64_t totalSize) {
        for (std::size_t at = 0; at < size; at += kPieceSize) {
            std::size_t piece = std::min(kPieceSize, size - at);
            file.write(data + at, piece);
            state_.received += static_cast<std::int64_t>(piece);
            if (cancelled_) return false;
            Progress progress{totalSize, state_.resumeOffset + state_.received};
            SendMessageW(window_, kProgressMessage, 0, reinterpret_cast<LPARAM>(&progress));
        }
        return true;
    }

    void refuseAsStalled(const core::StallWatch& watch) { refuseAs(watch.reason()); }
    void refuseAsSlow() { refuseAs(core::tooSlowReason(*timeLimitMs_)); }

    // Ends the transfer for a bound it broke; the partial download stays.
    void refuseAs(const std::string& reason) {
        state_.refusal = reason;
        readFailure_.clear();
    }

    // On the window thread.
    void progressArrived(const Progress& progress) {
        if (!bodyBegun_) {
            bodyBegun_ = true;
            KillTimer(window_, kFirstByteTimer);
        }
        if (!owner_ || cancelled_ || !owner_->onProgress) return;
        Application::instance().guard([&] { owner_->onProgress(progress.totalSize, progress.readed); });
    }

    void ended() {
        // The worker posts this as its very last step.
        WaitForSingleObject(thread_.get(), INFINITE);
        HWND window = window_;
        if (HttpGet* owner = std::exchange(owner_, nullptr)) {
            owner->transfer_ = nullptr;
            raiseEnd(*owner);
        }
        DestroyWindow(window);
    }

    // The body has not begun in time. The owner hears so at once, whatever the worker is
    // waiting in (Wine lets a closed request's call run on to its timeout, and a server
    // that drips its headers keeps that from ever running out); the worker, cancelled, is
    // given the release's moment to end and then left to end by itself.
    void bodyLate() {
        KillTimer(window_, kFirstByteTimer);
        HttpGet* owner = std::exchange(owner_, nullptr);
        if (!owner) return;
        owner->transfer_ = nullptr;
        auto handler = owner->onError;
        cancelled_ = true;
        if (request_) request_->close();
        const bool workerEnded = waitForWorker(kReleaseWaitMs);
        if (handler) Application::instance().guard([&] { handler(core::noBodyReason(settings_.firstByteTimeoutMs)); });
        if (workerEnded) DestroyWindow(window_);
    }

    void raiseEnd(HttpGet& owner) {
        core::TransferVerdict verdict = core::judgeTransfer(state_);
        Application& app = Application::instance();
        if (verdict.fileDone) {
            // Copies: the handler may start the next transfer on its owner.
            auto handler = owner.onDoneFile;
            std::int64_t totalSize = state_.contentLength.value_or(0);
            if (handler) app.guard([&] { handler(settings_.fileName, totalSize); });
            return;
        }
        if (!readFailure_.empty()) verdict.reason += " (" + readFailure_ + ")";
        auto handler = owner.onError;
        if (handler) app.guard([&] { handler(verdict.reason); });
    }

    bool waitForWorker(DWORD timeoutMs) {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        HANDLE thread = thread_.get();
        for (;;) {
            ULONGLONG now = GetTickCount64();
            DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
            DWORD woke = MsgWaitForMultipleObjectsEx(1, &thread, left, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
            if (woke == WAIT_OBJECT_0) return true;
            if (woke != WAIT_OBJECT_0 + 1) return false;
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }

    HttpGet* owner_;
    const HttpGetSettings settings_;
    HWND window_ = nullptr;
    KernelHandle thread_;
    std::unique_ptr<InternetRequest> request_;
    std::atomic<bool> cancelled_ = false;
    const ULONGLONG startedAt_;
    // With an expected file, how long the whole transfer may take.
    const std::optional<std::uint64_t> timeLimitMs_;
    // On the window thread: whether a progress message has come.
    bool bodyBegun_ = false;
    // Written by the worker, read on the window thread once it has ended.
    core::TransferState state_;
    std::string readFailure_;
    bool discardDownload_ = false;
};

HttpGet::~HttpGet() {
    if (transfer_) transfer_->abandon();
}

void HttpGet::getFile() {
    if (transfer_) return;
    transfer_ = HttpTransfer::start(*this);
}

std::int64_t resumableBytes(const std::string& fileName, const core::ExpectedFile& expected) {
    try {
        const core::ResumePoint point = core::resumePoint(savedDownload(fileName), expected);
        return point.stamp.empty() ? 0 : point.offset;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace winui
