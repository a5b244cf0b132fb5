// The signal handling in a child process of its own: the first signal only asks the loop to
// stop (the clock's sleep wakes, a rotator command in progress is cancelled, a server's stop
// runs); a second one ends the process at once, even when the loop no longer looks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "devices/stop_on_signals.h"
#include "tracking/tests/fake_devices.h"

namespace gstation {
namespace {

using namespace std::chrono_literals;

// The child's exit status once it ended, or -1 while it runs (after `within`).
int endedWith(pid_t child, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(5ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// What the child reports after the first signal.
constexpr char kReady = 'r', kWoke = 'w', kNotCancelled = 'c', kNotRequested = 'q';

[[noreturn]] void child(int ready) {
    ManualClock unused(0);
    SystemClock clock;
    testing::FakeRotator rotator(unused, {});
    StopOnSignals stop(clock, &rotator);
    if (write(ready, &kReady, 1) != 1) _exit(1);
    // Sleeps far past any test time unless the signal wakes it.
    clock.sleepUntil(clock.now() + 600.0);
    char seen = kWoke;
    if (!StopOnSignals::requested().load()) seen = kNotRequested;
    if (!rotator.cancelled()) seen = kNotCancelled;
    if (write(ready, &seen, 1) != 1) _exit(1);
    // A loop that no longer looks at the flag: only the second signal ends it.
    for (;;)
        pause();
}

TEST(StopSignals, TheFirstAsksToStopAndTheSecondEndsAtOnce) {
    for (int signal : {SIGINT, SIGTERM}) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) child(pipeFds[1]);
        close(pipeFds[1]);
        char byte = 0;
        ASSERT_EQ(read(pipeFds[0], &byte, 1), 1);
        ASSERT_EQ(byte, kReady);
        kill(pid, signal);
        // The first signal wakes the sleep (else the read waits on), and the child then
        // stays in its loop.
        ASSERT_EQ(read(pipeFds[0], &byte, 1), 1);
        close(pipeFds[0]);
        EXPECT_EQ(byte, kWoke);
        EXPECT_EQ(endedWith(pid, 200ms), -1) << "the first signal ended the process";
        kill(pid, signal);
        EXPECT_EQ(endedWith(pid, 10s), 128 + signal);
    }
}

// A server's stop runs on the object's own thread after the first signal (not in the handler),
// and the second signal ends the process there too.
[[noreturn]] void serverChild(int ready) {
    StopOnSignals stop(SignalTargets{nullptr, nullptr,
                                     [ready] {
                                         char stopped = kWoke;
                                         if (write(ready, &stopped, 1) != 1) _exit(1);
                                     },
                                     true});
    char state = stop.installed() ? kReady : kNotRequested;
    if (write(ready, &state, 1) != 1) _exit(1);
    for (;;)
        pause();
}

TEST(StopSignals, AServerIsStoppedOffTheHandlerAndTheSecondSignalEndsAtOnce) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) serverChild(pipeFds[1]);
    close(pipeFds[1]);
    char byte = 0;
    ASSERT_EQ(read(pipeFds[0], &byte, 1), 1);
    ASSERT_EQ(byte, kReady);
    kill(pid, SIGTERM);
    ASSERT_EQ(read(pipeFds[0], &byte, 1), 1);  // the stop ran
    close(pipeFds[0]);
    EXPECT_EQ(byte, kWoke);
    kill(pid, SIGTERM);
    EXPECT_EQ(endedWith(pid, 10s), 128 + SIGTERM);
}

}  // namespace
}  // namespace gstation
