#pragma once
#include <windows.h>

#include <string>

// One downloaded file on its way to its installed place. The download is copied into a
// temporary file beside the installed one and flushed to disk; that copy is what the caller
// checks and what one move puts in place, so the bytes installed are the bytes checked, and
// the installed file is always either the old file or the whole new one, also after a power
// cut.
class StagedInstall {
public:
    // How long an install keeps trying while the installed file is in use, and the pause
    // between tries: on Windows the image of a process that was just terminated stays
    // locked for a while after the process has gone.
    static constexpr DWORD inUseRetryMs = 5000;
    static constexpr DWORD inUseRetryPauseMs = 100;

    // Makes the copy. None is made for a read-only installed file (it is not to be
    // replaced), a missing folder, or a download that cannot be copied.
    StagedInstall(const std::string& download, const std::string& installed);
    // Deletes the copy unless it was installed.
    ~StagedInstall();
    StagedInstall(const StagedInstall&) = delete;
    StagedInstall& operator=(const StagedInstall&) = delete;

    bool staged() const { return !copy_.empty(); }
    // The temporary copy, to be checked before `install`.
    const std::string& copy() const { return copy_; }
    // Moves the copy over the installed file, written through to disk. While the installed
    // file is in use it tries again for up to inUseRetryMs; any other refusal ends at once.
    // False leaves the installed file as it was.
    bool install();

private:
    std::string installed_;
    std::string copy_;
};
