// The clocks: a simulated one runs `speed` times faster than the wall from its start; a
// manual one moves only when told; an interrupt ends a sleep at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devices/clock.h"

namespace gstation {
namespace {

using std::chrono::steady_clock;

double wallSecondsOf(const auto &work) {
    const auto before = steady_clock::now();
    work();
    return std::chrono::duration<double>(steady_clock::now() - before).count();
}

TEST(SimulatedClock, RunsSpeedTimesFasterFromItsStart) {
    SimulatedClock clock(1000.0, 50.0);
    EXPECT_GE(clock.now(), 1000.0);
    EXPECT_LT(clock.now(), 1000.0 + 50.0 * 5);   // generous: a loaded machine
    const UnixTime target = clock.now() + 10.0;  // 0.2 s of wall time
    const double wall = wallSecondsOf([&] { clock.sleepUntil(target); });
    EXPECT_GE(clock.now(), target);
    EXPECT_GE(wall, 0.19);
    EXPECT_LT(wall, 5.0);
}

// Paced: the time stands while nothing waits on it, so a step that computes or talks to a
// device for a while still starts the next one on its own instant.
TEST(SimulatedClock, APacedOneRunsOnlyWhileWaitedOnAndStopsOnTheInstant) {
    SimulatedClock clock(1000.0, 1000.0, true);
    EXPECT_TRUE(clock.paced());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // 30 s at this speed
    EXPECT_EQ(clock.now(), 1000.0);
    clock.sleepUntil(1005.0);
    EXPECT_EQ(clock.now(), 1005.0);  // not the slice's overshoot
    {
        ClockRunning moving(clock);  // a motor that needs time to move
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GT(clock.now(), 1005.0);
    }
    const UnixTime after = clock.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clock.now(), after);
    clock.skipTo(5000.0);
    EXPECT_EQ(clock.now(), 5000.0);
    clock.skipTo(10.0);  // never back
    EXPECT_EQ(clock.now(), 5000.0);
    // The unpaced kind runs on its own and ignores the skip.
    SimulatedClock running(1000.0, 1000.0);
    running.skipTo(5000.0);
    EXPECT_LT(running.now(), 4000.0);
}

TEST(ManualClock, SleepJumpsAndNeverGoesBack) {
    ManualClock clock(500.0);
    clock.sleepUntil(530.0);
    EXPECT_EQ(clock.now(), 530.0);
    clock.sleepUntil(510.0);
    EXPECT_EQ(clock.now(), 530.0);
    clock.advance(1.5);
    EXPECT_EQ(clock.now(), 531.5);
}

TEST(Clock, InterruptEndsASleepWithinOneSlice) {
    SystemClock clock;
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        clock.interrupt();
    });
    const double wall = wallSecondsOf([&] { clock.sleepUntil(clock.now() + 3600); });
    interrupter.join();
    EXPECT_LT(wall, 30.0);
    EXPECT_TRUE(clock.interrupted());
    // Sleeps return at once until the interrupt is cleared.
    EXPECT_LT(wallSecondsOf([&] { clock.sleepUntil(clock.now() + 3600); }), 5.0);
    clock.clearInterrupt();
    const UnixTime soon = clock.now() + 0.05;
    clock.sleepUntil(soon);
    EXPECT_GE(clock.now(), soon);
}

}  // namespace
}  // namespace gstation
