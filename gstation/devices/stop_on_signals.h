// SIGINT (Ctrl-C) and SIGTERM end the program's work cleanly, the same in every subcommand.
//
// The first signal sets the flag requested() returns, interrupts the clock's sleep (it
// returns within one slice), cancels a move of the rotator in progress (it stops at its
// next check) and wakes a thread of this object's own that runs `stop` (a server's stop(),
// which must not run inside a signal handler). The handler itself only stores into lock-free
// atomics and writes one byte to a pipe.
//
// A second signal ends the program at once, with status 128 + the signal's number, without
// waiting for the devices or the servers: the way out when stopping cleanly hangs.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "devices/clock.h"
#include "devices/rotator_device.h"

namespace gstation {

// What the first signal stops; each may be left out.
struct SignalTargets {
    Clock *clock = nullptr;
    RotatorDevice *rotator = nullptr;
    std::function<void()> stop;     // run on the object's own thread, not in the handler
    bool ignoreBrokenPipe = false;  // SIGPIPE ignored meanwhile: a vanished client is a
                                    // failed send instead of the end of the program
    bool stopOnBrokenPipe = false;  // SIGPIPE (the output closed) stops the work as SIGTERM
                                    // does; later writes fail instead of ending the program
};

class StopOnSignals {
  public:
    // Installs the handlers; one object at a time. The targets must outlive it. It never
    // throws: when the system refuses a handler (or the stopping thread), the handlers there
    // were before stay, and installed() says so.
    explicit StopOnSignals(SignalTargets targets);
    StopOnSignals(Clock &clock, RotatorDevice *rotator)
        : StopOnSignals(SignalTargets{&clock, rotator, {}, false, false}) {}
    ~StopOnSignals();  // the handlers there were before again
    StopOnSignals(const StopOnSignals &) = delete;
    StopOnSignals &operator=(const StopOnSignals &) = delete;

    // False, with problem() saying why, when the signals will not stop the work.
    bool installed() const { return problem_.empty(); }
    const std::string &problem() const { return problem_; }

    // Set by the first signal.
    static const std::atomic<bool> &requested();

  private:
    void install();
    void restore();
    void watch();

    SignalTargets targets_;
    std::string problem_;
    int wake_[2] = {-1, -1};  // the pipe that wakes the stopping thread
    std::thread watcher_;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    struct sigaction previousPipe_ {};
    int installedCount_ = 0;  // of SIGINT, SIGTERM, SIGPIPE in that order
};

}  // namespace gstation
