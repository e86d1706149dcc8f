/*
 * Sorts a caught exception by its dynamic type: a file error is put together from its action, path
 * and system code, and any other error passes its own message on.
 */
#include "update/error_line.h"

#include "winui/error.h"
#include "winui/text.h"

namespace {

const wchar_t* failedAction(winui::FileError::Action action) {
    switch (action) {
    case winui::FileError::Action::open: return L"无法打开文件";
    case winui::FileError::Action::create: return L"无法创建文件";
    case winui::FileError::Action::read: return L"无法读取文件";
    case winui::FileError::Action::write: return L"无法写入文件";
    }
    return L"";
}

}  // namespace

std::wstring errorLine(const std::exception& error) {
    const auto* file = dynamic_cast<const winui::FileError*>(&error);
    if (!file) return winui::wideFromUtf8(error.what());
    // The path is held in the ANSI code page and the system message in UTF-8, so each needs its
    // own conversion.
    return std::wstring(failedAction(file->action())) + L" \"" + winui::wideFromAnsi(file->ansiPath()) + L"\". " +
           winui::wideFromUtf8(winui::systemMessage(file->code()));
}
