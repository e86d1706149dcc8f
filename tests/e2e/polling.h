#pragma once
#include <windows.h>

#include <chrono>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Asks `done` until it answers true or `timeout` has passed; the program under test runs
// on real time, so every wait has an end.
template <typename Predicate>
bool waitUntil(milliseconds timeout, Predicate done, milliseconds step = milliseconds(50)) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        Sleep(static_cast<DWORD>(step.count()));
    }
}

inline milliseconds elapsedSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

}  // namespace e2e
