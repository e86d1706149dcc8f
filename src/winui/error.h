#pragma once
#include <stdexcept>
#include <string>

namespace winui {

// An error raised by the programs or the framework. The message is UTF-8 text as the
// user reads it in the error box.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's own message text for an error code, without the trailing line break.
std::string systemMessage(unsigned long code);

// "Cannot open file "<path>". <system message>" and its "create", "read" and "write"
// twins, for ANSI paths.
Error fileOpenError(const std::string& ansiPath, unsigned long code);
Error fileCreateError(const std::string& ansiPath, unsigned long code);
Error fileReadError(const std::string& ansiPath, unsigned long code);
Error fileWriteError(const std::string& ansiPath, unsigned long code);

}  // namespace winui
