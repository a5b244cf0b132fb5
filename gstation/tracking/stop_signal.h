// Ctrl-C (SIGINT) and SIGTERM end the tracking cleanly. The handler only stores into
// lock-free atomics: the stop flag the loop checks, the clock's interrupt (its sleep
// returns within one slice) and the rotator's cancel (a slew in progress stops at its next
// check). A second signal ends the program at once, with status 128 + the signal's number,
// without waiting for the devices.
#pragma once

#include <atomic>
#include <csignal>

#include "devices/clock.h"
#include "devices/rotator_device.h"

namespace gstation {

class StopOnSignals {
  public:
    // Installs the handlers; one object at a time. The clock and the rotator (may be null)
    // must outlive it.
    StopOnSignals(Clock &clock, RotatorDevice *rotator);
    ~StopOnSignals();  // restores the handlers there were before
    StopOnSignals(const StopOnSignals &) = delete;
    StopOnSignals &operator=(const StopOnSignals &) = delete;

    // Set by the first signal.
    static const std::atomic<bool> &requested();

  private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

}  // namespace gstation
