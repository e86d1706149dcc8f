#pragma once
#include "winui/timer.h"

#include <cstdint>
#include <functional>

namespace winui {

// Runs an action at most once per interval, for a view fed far faster than it is worth
// drawing (a transfer raises a progress event for every 1025 bytes). The first request
// runs it at once; requests within the interval after a run are gathered into one run
// when the interval ends. flush() runs a gathered request at once, so that the view
// shows the last values when the feed ends. Counted by the application's timer service.
class Throttle {
public:
    Throttle(std::uint32_t intervalMs, std::function<void()> action);
    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;

    void request();
    void flush();

private:
    void intervalEnded();
    void run();

    std::function<void()> action_;
    bool pending_ = false;
    // Enabled from a run until an interval passes without a request.
    Timer interval_;
};

}  // namespace winui
