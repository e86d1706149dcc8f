#pragma once
#include "core/byte_stream.h"

#include "winui/handles.h"

#include <windows.h>

#include <optional>
#include <string>

namespace winui {

// A file opened for reading by ANSI path; raises "Cannot open file ...". A read that fails
// is reported to the reader as failed, and its system error kept for the message.
class FileSource final : public core::ByteSource {
public:
    explicit FileSource(const std::string& ansiPath);
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::optional<std::size_t> read(std::uint8_t* buf, std::size_t len) noexcept override;
    // The system error of the read that failed, if one did.
    std::optional<DWORD> readError() const { return readError_; }

private:
    KernelHandle file_;
    std::optional<DWORD> readError_;
};

// A file written whole, or not at all, by ANSI path: the bytes go to a temporary file
// beside it (its name followed by "~"), which commit() moves to the name, replacing what
// stands there. Unless commit() is called, the temporary file is deleted when the object
// goes, so no half-written file ever stands under the name, whatever fails. Errors name
// the file, not the temporary one: "Cannot create file ...", "Cannot write file ...".
class FileSink final : public core::ByteSink {
public:
    explicit FileSink(const std::string& ansiPath);
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    ~FileSink() override;
    void writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t len) override;
    void commit();

private:
    std::string path_;
    std::string temporaryPath_;
    KernelHandle file_;
    bool committed_ = false;
};

}  // namespace winui
