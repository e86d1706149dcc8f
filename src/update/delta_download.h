#pragma once
#include "core/patch_list.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The updater's side of patches and compressed files: which ways there are to bring in one
// entry, where each lands, and turning a downloaded patch or compressed file into the file
// itself. The download goes through the same component as a plain file, held to the size
// and SHA-256 the patch list names; its SHA-256 is checked before a byte of it is decoded,
// since until then it is input from anyone on the way.

// The ways to bring in the entry `plain` names, smallest first (see core::downloadChoices):
// without patch lines only the plain file. The installed file is hashed only when a patch
// line for the entry could use it; a partial plain download at `plainTarget` that a
// transfer would continue counts as fetched.
std::vector<core::DownloadChoice> choicesFor(const std::vector<core::PatchListRow>& patches,
                                             const core::DownloadChoice& plain, const std::string& installed,
                                             const std::string& plainTarget);

// Where a choice's download lands: the download folder under the last part of its served
// name (the plain file under the entry's name, as always).
std::string choiceTarget(const std::string& appPath, const core::DownloadChoice& choice);

// What the log calls a choice: "差异文件", "压缩文件"; nothing for the plain file, whose
// lines stay as they were.
std::wstring choiceName(core::DownloadKind kind);

// The line that says what was fetched, e.g. "update.exe使用差异更新: 10 KB (完整文件 1,749 KB)".
std::wstring fetchedLine(const std::wstring& name, const core::DownloadChoice& choice, std::int64_t fileSize);

// Decodes the finished download of a patch (applied to `installed`) or compressed file into
// `result`, a file of at most `fileSize` bytes, written whole or not at all, and deletes the
// download. Nothing when it is done; otherwise the reason for the log ("校验失败" when the
// download is not what the patch list names, "无法解出(...)" when decoding failed).
std::optional<std::wstring> decodeDownload(const core::DownloadChoice& choice, const std::string& download,
                                           const std::string& installed, std::int64_t fileSize,
                                           const std::string& result);
