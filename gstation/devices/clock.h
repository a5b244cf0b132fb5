// Where the tracking loop gets its time: the system clock, a simulated clock that runs faster
// than the wall, or a clock a test moves by hand.
#pragma once

#include <atomic>
#include <chrono>

#include "elements/utc_time.h"

namespace gstation {

class Clock {
  public:
    virtual ~Clock() = default;

    // The current instant, UTC seconds since 1970.
    virtual UnixTime now() const = 0;

    // Returns once now() has reached t (at once when it has), or early after interrupt().
    // Bounded: sleeps in wall-clock slices of at most kSleepSlice, so an interrupt is seen
    // within one slice.
    virtual void sleepUntil(UnixTime t) = 0;

    // Makes every sleepUntil (running or later) return at once until clearInterrupt().
    // Safe to call from a signal handler and from any thread.
    void interrupt() noexcept { interrupted_.store(true); }
    void clearInterrupt() noexcept { interrupted_.store(false); }
    bool interrupted() const noexcept { return interrupted_.load(); }

    static constexpr std::chrono::milliseconds kSleepSlice{50};

  private:
    std::atomic<bool> interrupted_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "interrupt() must be signal-safe");
};

// The machine's UTC clock.
class SystemClock final : public Clock {
  public:
    UnixTime now() const override;
    void sleepUntil(UnixTime t) override;
};

// Simulated time: starts at `start` when constructed and runs `speed` times faster than the
// wall (speed 60 makes a minute of simulated time pass in a second). Monotonic.
class SimulatedClock final : public Clock {
  public:
    SimulatedClock(UnixTime start, double speed);
    UnixTime now() const override;
    void sleepUntil(UnixTime t) override;
    double speed() const { return speed_; }

  private:
    UnixTime start_;
    double speed_;
    std::chrono::steady_clock::time_point wallStart_;
};

// A clock that moves only when told: sleepUntil(t) jumps to t at once. For stepping the
// tracking loop from a test. Thread-safe.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(UnixTime start) : now_(start) {}
    UnixTime now() const override { return now_.load(); }
    void sleepUntil(UnixTime t) override;
    void set(UnixTime t) { now_.store(t); }
    void advance(double seconds);

  private:
    std::atomic<UnixTime> now_;
};

}  // namespace gstation
