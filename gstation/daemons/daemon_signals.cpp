#include "daemons/daemon_signals.h"

#include <signal.h>

#include <atomic>

namespace gstation::daemons {

namespace {

std::atomic<LineServer *> stoppedServer{nullptr};
std::atomic<RotatorDevice *> cancelledRotator{nullptr};
struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};
struct sigaction previousPipe {};

static_assert(std::atomic<LineServer *>::is_always_lock_free);

void onSignal(int) {
    if (RotatorDevice *rotator = cancelledRotator.load()) rotator->cancel();
    if (LineServer *server = stoppedServer.load()) server->stop();
}

}  // namespace

StopOnSignals::StopOnSignals(LineServer &server, RotatorDevice *rotator) {
    stoppedServer = &server;
    cancelledRotator = rotator;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;  // a vanished client is seen as a failed send instead
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe);
}

StopOnSignals::~StopOnSignals() {
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    stoppedServer = nullptr;
    cancelledRotator = nullptr;
}

}  // namespace gstation::daemons
