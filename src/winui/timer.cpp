/*
 * A change of the flag, the interval or the handler ends in restart(), which drops the running
 * countdown and starts a new one when all three allow it. The destructor stops the countdown too,
 * so no tick reaches a destroyed timer.
 */
#include "winui/timer.h"

#include "winui/application.h"

namespace winui {

Timer::~Timer() { Application::instance().timers().stop(*this); }

void Timer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    restart();
}

void Timer::setInterval(std::uint32_t intervalMs) {
    if (intervalMs == interval_) return;
    interval_ = intervalMs;
    restart();
}

void Timer::setOnTimer(std::function<void()> handler) {
    onTimer_ = std::move(handler);
    restart();
}

void Timer::tick() {
    if (onTimer_) Application::instance().guard(onTimer_);
}

void Timer::restart() {
    TimerService& service = Application::instance().timers();
    service.stop(*this);
    if (enabled_ && interval_ != 0 && onTimer_) service.start(*this, interval_);
}

}  // namespace winui
