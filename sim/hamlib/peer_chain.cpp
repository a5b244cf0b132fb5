#include "peer_chain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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

}  // namespace hamlib_peer
