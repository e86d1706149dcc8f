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

// A file the system would not open, create, read or write. Its message is the framework's
// English "Cannot open file "<path>". <system message>"; a program that words its own
// texts takes the action, the path and the code instead.
class FileError : public Error {
public:
    enum class Action { open, create, read, write };
    FileError(Action action, std::string ansiPath, unsigned long code);

    Action action() const { return action_; }
    const std::string& ansiPath() const { return ansiPath_; }
    unsigned long code() const { return code_; }

private:
    Action action_;
    std::string ansiPath_;
    unsigned long code_;
};

// "Cannot open file "<path>". <system message>" and its "create", "read" and "write"
// twins, for ANSI paths.
FileError fileOpenError(const std::string& ansiPath, unsigned long code);
FileError fileCreateError(const std::string& ansiPath, unsigned long code);
FileError fileReadError(const std::string& ansiPath, unsigned long code);
FileError fileWriteError(const std::string& ansiPath, unsigned long code);

}  // namespace winui
