#pragma once
#include <exception>
#include <string>

// The log line of an error that ended a step. The updater's log speaks Chinese: a file the
// system refused is worded here ("无法打开文件 "PATH". <system message>"), where the
// framework's own text is English; any other error gives its message.
std::wstring errorLine(const std::exception& error);
