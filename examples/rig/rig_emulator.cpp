// rig_emulator: an emulated transceiver on a pseudo-terminal, to try rig_example (or any
// host of librig) without a radio.
//
//     rig_emulator framed|ascii                 prints RIG_COM1=/dev/pts/N and answers on
//                                               that line until interrupted (Ctrl-C)
//     rig_emulator framed|ascii COMMAND [ARG..] runs COMMAND with RIG_COM1 set to the line
//                                               and exits with its status
//
// "framed" is a transceiver of the framed binary family at bus address 0x58, "ascii" one of
// the ";"-terminated ASCII family; both are the emulators the library's tests use.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "ascii_transceiver.h"
#include "framed_transceiver.h"

extern char **environ;

namespace {

constexpr char kVariable[] = "RIG_COM1";

int Usage() {
    std::fprintf(stderr,
                 "usage: rig_emulator framed|ascii [COMMAND [ARG...]]\n"
                 "  without a command: prints %s=<pseudo-terminal> and answers until Ctrl-C\n"
                 "  with a command: runs it with %s set, exits with its status\n",
                 kVariable, kVariable);
    return 2;
}

std::unique_ptr<rigsim::LineEmulator> MakeEmulator(const std::string &family) {
    if (family == "framed") return std::make_unique<rigsim::FramedTransceiver>(0x58);
    if (family == "ascii") return std::make_unique<rigsim::AsciiTransceiver>();
    return nullptr;
}

// Runs argv with the caller's environment plus RIG_COM1=line and returns its exit status
// (128 + the signal number when a signal ended it).
int RunWithLine(char **argv, const std::string &line, const sigset_t &unblocked) {
    const std::string setting = std::string(kVariable) + "=" + line;
    const std::string prefix = std::string(kVariable) + "=";
    std::vector<char *> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) environment.push_back(*entry);
    }
    environment.push_back(const_cast<char *>(setting.c_str()));
    environment.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attributes, &unblocked);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], nullptr, &attributes, argv, environment.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "rig_emulator: cannot run %s: %s\n", argv[0], std::strerror(error));
        return 127;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // Only EINTR can repeat, and the signals that would cause it are blocked.
        if (errno != EINTR) return 127;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return Usage();

    // The emulator's thread and this one leave these signals to sigwait (the command gets
    // them back unblocked). A shell starts background jobs with SIGINT ignored, and an
    // ignored signal never reaches sigwait, so both take their default disposition again.
    sigset_t stopping, unblocked;
    sigemptyset(&stopping);
    sigemptyset(&unblocked);
    for (int signal : {SIGINT, SIGTERM}) {
        sigaddset(&stopping, signal);
        std::signal(signal, SIG_DFL);
    }
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    try {
        const std::unique_ptr<rigsim::LineEmulator> emulator = MakeEmulator(argv[1]);
        if (!emulator) return Usage();
        if (argc > 2) return RunWithLine(argv + 2, emulator->SlavePath(), unblocked);

        std::printf("%s=%s\n", kVariable, emulator->SlavePath().c_str());
        std::printf(
            "%s transceiver answering on %s; Ctrl-C ends it. In another terminal:\n"
            "  %s=%s ./BUILD/bin/rig_example 1 %d 7 14.074\n",
            argv[1], emulator->SlavePath().c_str(), kVariable, emulator->SlavePath().c_str(),
            std::strcmp(argv[1], "framed") == 0 ? 1 : 4);
        std::fflush(stdout);
        int received = 0;
        sigwait(&stopping, &received);
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "rig_emulator: %s\n", error.what());
        return 1;
    }
}
