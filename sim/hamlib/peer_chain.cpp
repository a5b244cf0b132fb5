#include "peer_chain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace hamlib_peer {

using test_support::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

}  // namespace

bool onPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

int freeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

bool listening(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

std::string missingTools() {
    for (const char *tool : {"rigctld", "rigctlcom", "rigctl", "socat"}) {
        if (!onPath(tool)) {
            return std::string(tool) +
                   " is not installed (Debian packages libhamlib-utils and "
                   "socat); the Hamlib peer test needs it";
        }
    }
    return "";
}

std::string RigChain::start(const std::string &folderPrefix) {
    dir_ = std::make_unique<test_support::TemporaryFolder>(folderPrefix);
    const fs::path &dir = dir_->path();
    const int port = freeLoopbackPort();
    if (port < 0) return "no free loopback port";
    port_ = std::to_string(port);

    if (!rigctld_.start({"rigctld", "-m", "1", "-P", "RIG", "-o", "-t", port_, "-T", "127.0.0.1"},
                        dir / "rigctld.log", dir / "rigctld.log.err") ||
        !eventually([&] { return listening(port); }, 5000ms)) {
        return "rigctld did not listen: " + rigctld_.errors();
    }
    // With -o the VFO must be named: a plain "M USB 10" is accepted but not applied. Both
    // VFOs, since "IF;" reports the mode of the one selected.
    for (const char *vfo : {"VFOA", "VFOB"}) {
        const std::string said = rigctl({"M", vfo, "USB", "10"});
        if (!said.empty()) return "setting the dummy to USB failed: " + said;
    }

    hostSide_ = (dir / "host").string();
    const std::string peerSide = (dir / "peer").string();
    if (!socat_.start(
            {"socat", "pty,raw,echo=0,link=" + peerSide, "pty,raw,echo=0,link=" + hostSide_},
            dir / "socat.log", dir / "socat.log.err") ||
        !eventually([&] { return fs::exists(hostSide_) && fs::exists(peerSide); }, 5000ms)) {
        return "socat gave no pseudo-terminals: " + socat_.errors();
    }
    if (!rigctlcom_.start(
            {"rigctlcom", "-m", "2", "-r", "127.0.0.1:" + port_, "-R", peerSide, "-S", "9600"},
            dir / "rigctlcom.log", dir / "rigctlcom.log.err")) {
        return "rigctlcom did not start";
    }
    return "";
}

void RigChain::stop() {
    rigctlcom_.stop();
    socat_.stop();
    rigctld_.stop();
    dir_.reset();
}

std::string RigChain::rigctl(const std::vector<std::string> &command) {
    std::vector<std::string> args = {"rigctl", "-m", "2", "-r", "127.0.0.1:" + port_};
    args.insert(args.end(), command.begin(), command.end());
    test_support::ChildProcess rigctl;
    const fs::path &dir = dir_->path();
    if (!rigctl.start(args, dir / "rigctl.log", dir / "rigctl.log.err"))
        return "(rigctl did not start)";
    if (rigctl.wait(10000ms) != 0) return "(rigctl failed) " + rigctl.errors();
    std::string out = rigctl.output();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

Daemon::Daemon(std::string program, std::vector<std::string> extra)
    : program_(std::move(program)), extra_(std::move(extra)) {}

Daemon::~Daemon() {
    stop();
}

std::string Daemon::start() {
    if (!dir_) dir_ = std::make_unique<test_support::TemporaryFolder>(program_ + "-peer");
    if (port_ < 0) port_ = freeLoopbackPort();
    if (port_ < 0) return "no free loopback port";
    std::vector<std::string> args = {program_, "-m",       "1", "-t", std::to_string(port_),
                                     "-T",     "127.0.0.1"};
    args.insert(args.end(), extra_.begin(), extra_.end());
    // A port just given up may still be held for a moment: a few tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!process_.start(args, *dir_ / (program_ + ".log"), *dir_ / (program_ + ".err"))) {
            return program_ + " did not start";
        }
        // Listening is not yet answering: on a busy machine the first command of a fresh
        // daemon can take longer than a client's bound, so wait (bounded) for an answer too.
        if (eventually([&] { return listening(port_); }, 5000ms)) {
            if (eventually([&] { return !raw("_\n").empty(); }, 10000ms)) return "";
            return program_ + " listens but does not answer";
        }
        process_.stop();
    }
    return program_ + " did not listen: " + process_.errors();
}

void Daemon::stop() {
    process_.stop();
}

std::string Daemon::client(const std::vector<std::string> &command) {
    const std::string name = program_.substr(0, program_.size() - 1);  // rigctl, rotctl
    std::vector<std::string> args = {name, "-m", "2", "-r", address()};
    args.insert(args.end(), command.begin(), command.end());
    test_support::ChildProcess run;
    if (!run.start(args, *dir_ / (name + ".log"), *dir_ / (name + ".err"))) {
        return "(" + name + " did not start)";
    }
    if (run.wait(10000ms) != 0) return "(" + name + " failed) " + run.errors();
    std::string out = run.output();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string Daemon::raw(const std::string &bytes, std::chrono::milliseconds quiet) {
    return exchange(port_, bytes, quiet);
}

std::string exchange(int port, const std::string &bytes, std::chrono::milliseconds quiet) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    std::string answer;
    if (connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(s);
        return "(no connection)";
    }
    send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    const auto deadline = std::chrono::steady_clock::now() + 5000ms;
    // Bounded: ends after `quiet` without bytes, at the end of the stream, or at the deadline.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{s, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(quiet.count())) <= 0) break;
        char chunk[4096];
        const ssize_t got = recv(s, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    close(s);
    return answer;
}

}  // namespace hamlib_peer
