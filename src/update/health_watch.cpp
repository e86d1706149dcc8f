/*
 * Watches a newly started program on a timer, and keeps the record of refused releases. start
 * fills watch_ afresh; each tick then updates its elapsed time and exit code until
 * core::healthVerdict answers something other than watching, and conclude stops the watch and
 * reports. The record functions stand apart from the class: they read the set and write it back
 * whole with one release added.
 */
#include "update/health_watch.h"

#include "winui/files.h"

HealthCheck::HealthCheck(UpdaterServices& services, OnVerdict onVerdict)
    : services_(services), onVerdict_(std::move(onVerdict)) {
    timer_.setOnTimer([this] { poll(); });
}

void HealthCheck::start(std::uint32_t seconds, const std::string& commandLine) {
    watch_ = {.seconds = seconds, .releaseInstalled = true};
    process_ = services_.startWatched(commandLine, SW_SHOW);
    watch_.started = process_ != nullptr;
    if (!watch_.started) {
        conclude(core::healthVerdict(watch_));
        return;
    }
    timer_.setEnabled(true);
    timer_.setInterval(kPollMs);
}

void HealthCheck::poll() {
    // Time is counted in ticks, not read from a clock: five polls make 1000 ms, even if the ticks
    // came late.
    watch_.elapsedMs += kPollMs;
    watch_.exitCode = process_->exitCode();
    const core::HealthVerdict verdict = core::healthVerdict(watch_);
    if (verdict != core::HealthVerdict::watching) conclude(verdict);
}

void HealthCheck::stop() {
    timer_.setEnabled(false);
    timer_.setInterval(0);
    process_.reset();
}

void HealthCheck::conclude(core::HealthVerdict verdict) {
    // Stopping comes first, so the timer is off and the process handle released when the callback
    // runs.
    stop();
    onVerdict_(verdict, watch_);
}

std::wstring takenBackLine(const core::HealthWatch& watch) {
    if (!watch.started) return L"-->主程序无法启动,正在撤回本次更新...";
    return L"-->主程序启动后异常退出(退出代码:" + std::to_wstring(watch.exitCode.value_or(0)) + L"),正在撤回本次更新...";
}

RecordRead<std::set<core::ReleasePlace>> ReadRefusedReleases(const std::string& appPath) {
    return readRecord<std::set<core::ReleasePlace>>(appPath + std::string(core::refusedReleasesName),
                                                    [](const std::string& text) { return core::parseRefusedReleases(text); });
}

void RecordRefusedRelease(const std::string& appPath, core::ReleasePlace release, const std::string& scratchFolder) {
    // When no value could be read the set starts empty; a release already in it is not added
    // twice.
    std::set<core::ReleasePlace> refused = ReadRefusedReleases(appPath).value.value_or(std::set<core::ReleasePlace>{});
    refused.insert(release);
    const std::string name(core::refusedReleasesName);
    winui::replaceFileDurably(appPath + name, core::refusedReleasesText(refused), scratchFolder + name);
}
