#pragma once
#include <cstdint>
#include <map>

namespace winui {

class Timer;

// Runs the countdowns of timers. Production uses window-message timers; tests use a
// virtual clock they advance by hand.
class TimerService {
public:
    virtual ~TimerService() = default;
    // Starts a fresh countdown of the given interval, dropping any running one.
    virtual void start(Timer& timer, std::uint32_t intervalMs) = 0;
    virtual void stop(Timer& timer) = 0;
};

// Window-message timers on the application window: their ticks arrive through whatever
// message loop runs, the modal loops of boxes and the folder browser included.
class SystemTimerService : public TimerService {
public:
    void start(Timer& timer, std::uint32_t intervalMs) override;
    void stop(Timer& timer) override;
    // Called by the application window for WM_TIMER.
    static void dispatch(std::uintptr_t id);
};

// A clock that moves only when told to. Due timers fire in order of their due time; a
// handler may start and stop timers, and what it starts counts from that moment.
class VirtualClock : public TimerService {
public:
    void start(Timer& timer, std::uint32_t intervalMs) override;
    void stop(Timer& timer) override;
    void advance(std::uint64_t ms);
    std::uint64_t now() const { return now_; }
    bool isRunning(const Timer& timer) const;

private:
    struct Countdown {
        std::uint64_t due;
        std::uint32_t interval;
        std::uint64_t order;
    };
    std::map<Timer*, Countdown> running_;
    std::uint64_t now_ = 0;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace winui
