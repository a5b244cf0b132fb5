// Where the tracking loop gets its time: the system clock, a simulated clock that runs faster
// than the wall, or a clock a test moves by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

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

    // Seconds on a clock that never steps back, for scheduling: a step of the wall clock
    // (an NTP correction, the operator setting the date) must not stop the loop. The same as
    // now() for the simulated clocks.
    virtual double monotonic() const { return now(); }
    // Returns once monotonic() has reached m, or early after interrupt(); bounded as above.
    virtual void sleepUntilMonotonic(double m) { sleepUntil(m); }

    // A paced simulated clock stands still while the loop computes and talks to the
    // devices, and runs only inside sleepUntil and while running(true) is in force (a
    // simulated motor that needs time to move): every step then happens at its own
    // simulated instant whatever the speed. The other clocks ignore these.
    virtual bool paced() const { return false; }
    virtual void running(bool on) { (void)on; }
    // Paced clocks only: moves the time on to t at once (a wait with nothing to do).
    virtual void skipTo(UnixTime t) { (void)t; }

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
    double monotonic() const override;
    void sleepUntilMonotonic(double m) override;
};

// Simulated time: starts at `start` when constructed and runs `speed` times faster than the
// wall (speed 60 makes a minute of simulated time pass in a second). Monotonic. With `paced`
// it runs only while something waits on it (see Clock::paced). Thread-safe.
class SimulatedClock final : public Clock {
  public:
    SimulatedClock(UnixTime start, double speed, bool paced = false);
    UnixTime now() const override;
    void sleepUntil(UnixTime t) override;
    double speed() const { return speed_; }
    bool paced() const override { return paced_; }
    void running(bool on) override;
    void skipTo(UnixTime t) override;

  private:
    UnixTime nowLocked() const;

    UnixTime start_;
    double speed_;
    bool paced_;
    std::chrono::steady_clock::time_point wallStart_;
    mutable std::mutex mutex_;
    int running_ = 0;  // paced: how many wait on the time now
    UnixTime base_;    // paced: the time when running_ last went to 0
    std::chrono::steady_clock::time_point runSince_;
};

// Lets a paced clock run for the life of the object (a device that moves with time).
class ClockRunning {
  public:
    explicit ClockRunning(Clock &clock) : clock_(clock) { clock_.running(true); }
    ~ClockRunning() { clock_.running(false); }
    ClockRunning(const ClockRunning &) = delete;
    ClockRunning &operator=(const ClockRunning &) = delete;

  private:
    Clock &clock_;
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
