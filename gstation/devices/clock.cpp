#include "devices/clock.h"

#include <algorithm>
#include <thread>

namespace gstation {
namespace {

// Sleeps for at most one slice of wall time, never for a negative or NaN duration.
void sleepSlice(double wallSeconds) {
    if (!(wallSeconds > 0.0)) return;
    const std::chrono::duration<double> slice = Clock::kSleepSlice;
    std::this_thread::sleep_for(
        std::chrono::duration<double>(std::min(wallSeconds, slice.count())));
}

}  // namespace

UnixTime SystemClock::now() const {
    return currentTime();
}

void SystemClock::sleepUntil(UnixTime t) {
    // Bounded: each slice brings now() closer to t or an interrupt ends the wait.
    for (double left = t - now(); left > 0.0 && !interrupted(); left = t - now())
        sleepSlice(left);
}

SimulatedClock::SimulatedClock(UnixTime start, double speed)
    : start_(start),
      speed_(speed > 0.0 ? speed : 1.0),
      wallStart_(std::chrono::steady_clock::now()) {}

UnixTime SimulatedClock::now() const {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart_;
    return start_ + wall.count() * speed_;
}

void SimulatedClock::sleepUntil(UnixTime t) {
    for (double left = t - now(); left > 0.0 && !interrupted(); left = t - now())
        sleepSlice(left / speed_);
}

void ManualClock::sleepUntil(UnixTime t) {
    if (interrupted()) return;
    UnixTime current = now_.load();
    while (current < t && !now_.compare_exchange_weak(current, t)) {
    }
}

void ManualClock::advance(double seconds) {
    UnixTime current = now_.load();
    while (!now_.compare_exchange_weak(current, current + seconds)) {
    }
}

}  // namespace gstation
