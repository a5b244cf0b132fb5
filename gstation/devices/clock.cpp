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

double SystemClock::monotonic() const {
    const std::chrono::duration<double> since = std::chrono::steady_clock::now().time_since_epoch();
    return since.count();
}

void SystemClock::sleepUntilMonotonic(double m) {
    for (double left = m - monotonic(); left > 0.0 && !interrupted(); left = m - monotonic())
        sleepSlice(left);
}

SimulatedClock::SimulatedClock(UnixTime start, double speed, bool paced)
    : start_(start),
      speed_(speed > 0.0 ? speed : 1.0),
      paced_(paced),
      wallStart_(std::chrono::steady_clock::now()),
      base_(start) {}

UnixTime SimulatedClock::nowLocked() const {
    const auto wall = std::chrono::steady_clock::now();
    if (!paced_) return start_ + std::chrono::duration<double>(wall - wallStart_).count() * speed_;
    if (running_ == 0) return base_;
    return base_ + std::chrono::duration<double>(wall - runSince_).count() * speed_;
}

UnixTime SimulatedClock::now() const {
    std::lock_guard lock(mutex_);
    return nowLocked();
}

void SimulatedClock::running(bool on) {
    if (!paced_) return;
    std::lock_guard lock(mutex_);
    if (on) {
        if (running_++ == 0) runSince_ = std::chrono::steady_clock::now();
    } else if (running_ > 0) {
        const UnixTime at = nowLocked();
        if (--running_ == 0) base_ = at;
    }
}

void SimulatedClock::skipTo(UnixTime t) {
    if (!paced_) return;
    std::lock_guard lock(mutex_);
    if (running_ == 0 && t > base_) base_ = t;
}

void SimulatedClock::sleepUntil(UnixTime t) {
    running(true);
    for (double left = t - now(); left > 0.0 && !interrupted(); left = t - now())
        sleepSlice(left / speed_);
    if (!paced_) return;
    // Reached: the time stops at t itself, not at the slice's overshoot, so that the step
    // that follows is for its own instant.
    std::lock_guard lock(mutex_);
    const UnixTime at = nowLocked();
    if (--running_ == 0) base_ = at >= t ? std::max(t, base_) : at;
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
