#include "devices/stop_on_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace gstation {
namespace {

std::atomic<bool> gStop{false};
std::atomic<int> gSignals{0};
std::atomic<Clock *> gClock{nullptr};
std::atomic<RotatorDevice *> gRotator{nullptr};
std::atomic<int> gWake{-1};  // the write end of the stopping thread's pipe, or -1
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<Clock *>::is_always_lock_free &&
                  std::atomic<RotatorDevice *>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");

constexpr char kSignalled = 's', kFinished = 'f';

// What the first signal does: stop the loop, its sleep and the rotator, wake the thread.
void requestStop() {
    gStop.store(true);
    if (Clock *clock = gClock.load()) clock->interrupt();
    if (RotatorDevice *rotator = gRotator.load()) rotator->cancel();
    if (const int wake = gWake.load(); wake >= 0) {
        [[maybe_unused]] const ssize_t n = write(wake, &kSignalled, 1);
    }
}

extern "C" void onStopSignal(int signal) {
    if (gSignals.fetch_add(1) > 0) _exit(128 + signal);  // the second: at once
    const int savedErrno = errno;
    requestStop();
    errno = savedErrno;
}

// The output closed (`track | head -1`): stopped as by SIGTERM, but once only and never at
// once, since every later write meets the same closed pipe; those then just fail (EPIPE).
extern "C" void onBrokenPipe(int) {
    const int savedErrno = errno;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    if (gSignals.fetch_add(1) == 0) requestStop();
    errno = savedErrno;
}

std::string refused(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

StopOnSignals::StopOnSignals(SignalTargets targets) : targets_(std::move(targets)) {
    gStop.store(false);
    gSignals.store(0);
    gClock.store(targets_.clock);
    gRotator.store(targets_.rotator);
    if (targets_.stop) {
        if (pipe2(wake_, O_CLOEXEC) != 0) {
            problem_ = refused("cannot make the pipe that stops on a signal");
            return;
        }
        try {
            watcher_ = std::thread(&StopOnSignals::watch, this);
        } catch (const std::system_error &e) {
            problem_ = std::string("cannot start the thread that stops on a signal: ") + e.what();
            return;
        }
        gWake.store(wake_[1]);
    }
    install();
}

// SIGINT, SIGTERM and (when asked) SIGPIPE; on a refusal the ones already set are undone.
void StopOnSignals::install() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGINT, &action, &previousInt_) != 0) {
        problem_ = refused("cannot handle SIGINT");
        return;
    }
    installedCount_ = 1;
    if (sigaction(SIGTERM, &action, &previousTerm_) != 0) {
        problem_ = refused("cannot handle SIGTERM");
        restore();
        return;
    }
    installedCount_ = 2;
    struct sigaction pipeAction {};
    pipeAction.sa_handler = onBrokenPipe;
    sigemptyset(&pipeAction.sa_mask);
    if (targets_.ignoreBrokenPipe || targets_.stopOnBrokenPipe) {
        if (sigaction(SIGPIPE, targets_.ignoreBrokenPipe ? &ignore : &pipeAction, &previousPipe_) !=
            0) {
            problem_ = refused("cannot ignore SIGPIPE");
            restore();
            return;
        }
        installedCount_ = 3;
    }
}

// The handlers there were before. Setting back a handler the system gave us cannot fail
// (it is a valid one for a valid signal), so the results are not looked at.
void StopOnSignals::restore() {
    if (installedCount_ >= 3) sigaction(SIGPIPE, &previousPipe_, nullptr);
    if (installedCount_ >= 2) sigaction(SIGTERM, &previousTerm_, nullptr);
    if (installedCount_ >= 1) sigaction(SIGINT, &previousInt_, nullptr);
    installedCount_ = 0;
}

// The stopping thread: runs `stop` after the first signal; ends when the object goes.
void StopOnSignals::watch() {
    for (;;) {
        char byte = 0;
        const ssize_t n = read(wake_[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n == 1 && byte == kSignalled) targets_.stop();
        return;  // kFinished, or the pipe broke: nothing more to wait for
    }
}

StopOnSignals::~StopOnSignals() {
    restore();
    gWake.store(-1);
    gClock.store(nullptr);
    gRotator.store(nullptr);
    if (watcher_.joinable()) {
        // Bounded: the thread reads this byte, or has ended after the signal's.
        [[maybe_unused]] const ssize_t n = write(wake_[1], &kFinished, 1);
        watcher_.join();
    }
    for (const int end : wake_) {
        if (end >= 0) close(end);
    }
}

const std::atomic<bool> &StopOnSignals::requested() {
    return gStop;
}

}  // namespace gstation
