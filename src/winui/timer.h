#pragma once
#include <cstdint>
#include <functional>

namespace winui {

// A timer with an enabled flag and an interval. It fires only while it is enabled, its
// interval is not 0 and a handler is set. Setting either property to a different value
// restarts the countdown; setting the value it already has leaves it running. Timers are
// created disabled with interval 0.
class Timer {
public:
    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    bool enabled() const { return enabled_; }
    std::uint32_t interval() const { return interval_; }
    void setEnabled(bool enabled);
    void setInterval(std::uint32_t intervalMs);
    void setOnTimer(std::function<void()> handler);

    // Runs the handler for one tick; an error escaping it goes to the default error box
    // and the timer keeps firing.
    void tick();

private:
    void restart();

    bool enabled_ = false;
    std::uint32_t interval_ = 0;
    std::function<void()> onTimer_;
};

}  // namespace winui
