#pragma once
#include "core/health_check.h"
#include "update/records.h"
#include "update/system_services.h"
#include "winui/timer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

// The health check of a release just put in place: the main program started and watched
// for the configured seconds (`HealthCheckSeconds`), polled on a timer so that the window
// goes on answering. Its verdict (confirmed, or taken back) comes once, through the
// callback, with the watch as it ended.
class HealthCheck {
public:
    static constexpr std::uint32_t kPollMs = 200;
    using OnVerdict = std::function<void(core::HealthVerdict verdict, const core::HealthWatch& watch)>;

    HealthCheck(UpdaterServices& services, OnVerdict onVerdict);

    // Starts the program by its command line and watches it for `seconds` (not 0). A
    // program the system will not start gives its verdict at once.
    void start(std::uint32_t seconds, const std::string& commandLine);
    bool watching() const { return timer_.enabled(); }
    // Ends the watch without a verdict; the program is let go, not ended.
    void stop();

private:
    void poll();
    void conclude(core::HealthVerdict verdict);

    UpdaterServices& services_;
    OnVerdict onVerdict_;
    core::HealthWatch watch_;
    std::unique_ptr<WatchedProcess> process_;
    winui::Timer timer_;
};

// The first line of a release taken back: the program's exit code, or that it never started.
std::wstring takenBackLine(const core::HealthWatch& watch);

// The places of the releases this machine refused after a failed check ("RefusedReleases.txt"
// beside the configuration; see records.h).
RecordRead<std::set<core::ReleasePlace>> ReadRefusedReleases(const std::string& appPath);
// Adds the release to the record, replaced whole also across a power cut; `scratchFolder`
// (with its trailing "\") takes the new text first. Raises the framework's file error.
void RecordRefusedRelease(const std::string& appPath, core::ReleasePlace release, const std::string& scratchFolder);
