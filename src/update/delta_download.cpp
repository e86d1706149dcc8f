/*
 * Works out the ways to bring in one update entry and turns a downloaded patch or compressed file
 * into the finished file. The plan from choicesFor rests on the patch list, the installed file's
 * digest and a partial plain download. Once a choice has been fetched to its choiceTarget,
 * decodeDownload checks it and streams the decoded bytes into a sink. No state is kept between
 * calls, so the installed file is read again from disk when a patch is applied.
 */
#include "update/delta_download.h"

#include "core/delta_codec.h"
#include "core/match_patch.h"
#include "core/update_urls.h"
#include "update/Unit_Function.h"
#include "update/error_line.h"
#include "winui/file_stream.h"
#include "winui/files.h"
#include "winui/handles.h"
#include "winui/http_get.h"
#include "winui/text.h"

#include <windows.h>

#include <algorithm>
#include <span>

std::vector<core::DownloadChoice> choicesFor(const std::vector<core::PatchListRow>& patches,
                                             const core::DownloadChoice& plain, const std::string& installed,
                                             const std::string& plainTarget) {
    // With no row for this entry the plain file is the answer, before the installed file or a
    // partial download is looked at.
    if (std::ranges::none_of(patches, [&](const core::PatchListRow& row) { return row.file == plain.servedName; }))
        return {plain};
    // Only a row with a base is a patch against the installed file; rows without one don't justify
    // hashing it.
    const bool patchListed = std::ranges::any_of(
        patches, [&](const core::PatchListRow& row) { return row.base && row.file == plain.servedName; });
    std::optional<core::Sha256Digest> digest;
    if (patchListed && winui::fileExists(installed)) {
        const std::int64_t size = GetFileSizeByName(installed);
        // The -1 of a missing file is ruled out before the cast, which would turn it into 2^64 -
        // 1. A base above the limit gets no digest, since decode would have to hold it whole in
        // memory.
        if (size >= 0 && static_cast<std::uint64_t>(size) <= core::patchableFileSizeLimit)
            digest = GetFileSha256ByName(installed);
    }
    const core::ExpectedFile expected{static_cast<std::int64_t>(plain.size),
                                      plain.digest ? core::sha256Hex(*plain.digest) : ""};
    const std::int64_t held = winui::resumableBytes(plainTarget, expected);
    return core::downloadChoices(patches, plain, digest, static_cast<std::uint64_t>(held));
}

std::string choiceTarget(const std::string& appPath, const core::DownloadChoice& choice) {
    // "a/b/x.bin" lands as "x.bin"; a name without "/" is used whole.
    const std::size_t slash = choice.servedName.rfind('/');
    return core::downloadTarget(appPath, slash == std::string::npos ? choice.servedName
                                                                    : choice.servedName.substr(slash + 1));
}

std::wstring choiceName(core::DownloadKind kind) {
    switch (kind) {
    case core::DownloadKind::patch:
    case core::DownloadKind::matchPatch: return L"差异文件";
    case core::DownloadKind::compressed: return L"压缩文件";
    case core::DownloadKind::plain: return L"";
    }
    return L"";
}

std::wstring fetchedLine(const std::wstring& name, const core::DownloadChoice& choice, std::int64_t fileSize) {
    const std::wstring how = choice.kind == core::DownloadKind::compressed ? L"使用压缩文件更新: " : L"使用差异更新: ";
    return name + how + winui::wideFromUtf8(core::kilobytesText(choice.size)) + L" (完整文件 " +
           winui::wideFromUtf8(core::kilobytesText(static_cast<std::uint64_t>(fileSize))) + L")";
}

namespace {

core::DecodeOutcome decode(const core::DownloadChoice& choice, const std::string& download,
                           const std::string& installed, std::int64_t fileSize, winui::FileSink& sink) {
    winui::FileSource source(download);
    const auto maxSize = static_cast<std::uint64_t>(fileSize);
    // Returns before the installed file is read, so a compressed file needs no base.
    if (choice.kind == core::DownloadKind::compressed) return core::decompressWhole(source, maxSize, sink);
    // The base is held whole while the patch is applied: at most patchableFileSizeLimit.
    const std::string base = winui::readFileBytes(installed);
    const std::span<const std::uint8_t> baseBytes(reinterpret_cast<const std::uint8_t*>(base.data()), base.size());
    if (choice.kind == core::DownloadKind::matchPatch) return core::applyMatchPatch(baseBytes, source, maxSize, sink);
    return core::applyPatch(baseBytes, source, maxSize, sink);
}

}  // namespace

std::optional<std::wstring> decodeDownload(const core::DownloadChoice& choice, const std::string& download,
                                           const std::string& installed, std::int64_t fileSize,
                                           const std::string& result) {
    // Runs on every way out, a failed check included, and after decode's FileSource is gone.
    const winui::ScopeGuard deleteDownload([&] { DeleteFileA(download.c_str()); });
    // An unreadable download yields no digest, which differs from any listed one and so fails here
    // too.
    if (GetFileSha256ByName(download) != choice.digest) return L"校验失败";
    try {
        winui::FileSink sink(result);
        const core::DecodeOutcome outcome = decode(choice, download, installed, fileSize, sink);
        // Leaving here, or by an exception, skips the commit, so partly decoded output never
        // becomes the result.
        if (outcome != core::DecodeOutcome::done)
            return L"无法解出(" + winui::wideFromUtf8(core::decodeReason(outcome)) + L")";
        sink.commit();
    } catch (const std::exception& error) {
        return L"无法解出(" + errorLine(error) + L")";
    }
    // A companion a plain download of the file left has nothing to continue now.
    DeleteFileA((result + ".log").c_str());
    return std::nullopt;
}
