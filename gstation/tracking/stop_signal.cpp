#include "tracking/stop_signal.h"

#include <unistd.h>

#include <stdexcept>

namespace gstation {
namespace {

std::atomic<bool> gStop{false};
std::atomic<int> gSignals{0};
std::atomic<Clock *> gClock{nullptr};
std::atomic<RotatorDevice *> gRotator{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<Clock *>::is_always_lock_free &&
                  std::atomic<RotatorDevice *>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");

extern "C" void onStopSignal(int signal) {
    if (gSignals.fetch_add(1) > 0) _exit(128 + signal);  // the second: at once
    gStop.store(true);
    if (Clock *clock = gClock.load()) clock->interrupt();
    if (RotatorDevice *rotator = gRotator.load()) rotator->cancel();
}

}  // namespace

StopOnSignals::StopOnSignals(Clock &clock, RotatorDevice *rotator) {
    gStop.store(false);
    gSignals.store(0);
    gClock.store(&clock);
    gRotator.store(rotator);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGINT, &action, &previousInt_) != 0 ||
        sigaction(SIGTERM, &action, &previousTerm_) != 0) {
        throw std::runtime_error("cannot install the signal handlers");
    }
}

StopOnSignals::~StopOnSignals() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    gClock.store(nullptr);
    gRotator.store(nullptr);
}

const std::atomic<bool> &StopOnSignals::requested() {
    return gStop;
}

}  // namespace gstation
