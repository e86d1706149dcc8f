/*
 * A request made while the interval timer is off starts the timer before it runs the action, so a
 * request coming from inside the action is marked pending and waits for the next tick.
 */
#include "winui/throttle.h"

namespace winui {

Throttle::Throttle(std::uint32_t intervalMs, std::function<void()> action) : action_(std::move(action)) {
    interval_.setInterval(intervalMs);
    interval_.setOnTimer([this] { intervalEnded(); });
}

void Throttle::request() {
    if (interval_.enabled()) {
        pending_ = true;
        return;
    }
    interval_.setEnabled(true);
    run();
}

void Throttle::flush() {
    if (pending_) run();
}

void Throttle::intervalEnded() {
    if (pending_)
        run();
    else
        interval_.setEnabled(false);
}

void Throttle::run() {
    pending_ = false;
    action_();
}

}  // namespace winui
