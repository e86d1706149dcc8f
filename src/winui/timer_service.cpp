/*
 * Two ways to drive Timer::tick(): system timers whose ID is the Timer's own address, and a clock
 * that steps from one due time to the next. Both forget a timer on stop().
 */
#include "winui/timer_service.h"

#include "winui/application.h"
#include "winui/timer.h"

#include <set>

namespace winui {

namespace {

// The system clamps longer intervals to this; the virtual clock does the same so that
// both behave alike for out-of-range periods.
constexpr std::uint32_t kLongestInterval = 0x7FFFFFFF;

std::uint32_t clamped(std::uint32_t intervalMs) { return intervalMs > kLongestInterval ? kLongestInterval : intervalMs; }

std::set<Timer*>& liveTimers() {
    static std::set<Timer*> timers;
    return timers;
}

}  // namespace

void SystemTimerService::start(Timer& timer, std::uint32_t intervalMs) {
    liveTimers().insert(&timer);
    SetTimer(Application::instance().handle(), reinterpret_cast<UINT_PTR>(&timer), clamped(intervalMs), nullptr);
}

void SystemTimerService::stop(Timer& timer) {
    if (liveTimers().erase(&timer)) KillTimer(Application::instance().handle(), reinterpret_cast<UINT_PTR>(&timer));
}

void SystemTimerService::dispatch(std::uintptr_t id) {
    auto* timer = reinterpret_cast<Timer*>(id);
    // KillTimer leaves a WM_TIMER that is already queued, so a tick can arrive after stop(). The
    // address is looked up in the set before it is used, because the Timer behind it may be gone.
    if (liveTimers().count(timer)) timer->tick();
}

void VirtualClock::start(Timer& timer, std::uint32_t intervalMs) {
    std::uint32_t interval = clamped(intervalMs);
    running_[&timer] = Countdown{now_ + interval, interval, nextOrder_++};
}

void VirtualClock::stop(Timer& timer) { running_.erase(&timer); }

bool VirtualClock::isRunning(const Timer& timer) const { return running_.count(const_cast<Timer*>(&timer)) != 0; }

void VirtualClock::advance(std::uint64_t ms) {
    const std::uint64_t target = now_ + ms;
    for (;;) {
        auto next = running_.end();
        for (auto it = running_.begin(); it != running_.end(); ++it) {
            if (it->second.due > target) continue;
            if (next == running_.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order))
                next = it;
        }
        if (next == running_.end()) break;
        Timer* timer = next->first;
        now_ = next->second.due;
        // Rescheduled before the tick, so that a handler which stops or restarts the timer has the
        // last word. With an interval of 10, advance(25) from 0 ticks at 10 and 20, then leaves
        // the clock at 25 and the next tick due at 30.
        next->second.due += next->second.interval;
        next->second.order = nextOrder_++;
        timer->tick();
    }
    now_ = target;
}

}  // namespace winui
