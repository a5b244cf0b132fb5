// Real peers for the tests: free loopback ports, and the chain a transceiver test talks to:
// Hamlib's dummy rig behind rigctld, rigctlcom forwarding to it from one end of a pair of joined
// pseudo-terminals (socat).
//
// What this peer does, as seen here: rigctld must run with -P RIG or "IF;" is never answered;
// "IF;" fails on the dummy's wide FM default, so the dummy is set to USB with a narrow
// passband first (on both VFOs, named, since rigctld runs with -o). rigctlcom answers once it
// has its side open and has reached the daemon; a query asked before that is answered late.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace hamlib_peer {

// How long this peer, on a loaded machine, may take to answer a query it received before it
// was ready.
constexpr std::chrono::milliseconds kLateAnswers{500};

// True when the program can be found on PATH.
bool onPath(const std::string &program);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago; -1 when none was given.
int freeLoopbackPort();

// True when something accepts connections on 127.0.0.1:port.
bool listening(int port);

// The tools the chain needs, as a sentence for a skipped test; "" when all are installed.
std::string missingTools();

// rigctld -m 1 on a free loopback port with the dummy on USB narrow, socat's pair of joined
// pseudo-terminals, and rigctlcom on one end of it; a host opens hostSide(). Every part runs
// in a temporary folder of its own, removed with the chain.
class RigChain {
  public:
    RigChain() = default;
    RigChain(const RigChain &) = delete;
    RigChain &operator=(const RigChain &) = delete;
    ~RigChain() { stop(); }

    // Starts the parts in order, each waited for (bounded: 5 s each); "" when all came up,
    // else what failed with the part's own words.
    std::string start(const std::string &folderPrefix);
    // Stops the parts in reverse order and removes the folder.
    void stop();

    const std::string &hostSide() const { return hostSide_; }
    // rigctl against the daemon; its output without the final line end (bounded: 10 s).
    std::string rigctl(const std::vector<std::string> &command);
    // What rigctlcom said on its error output.
    std::string forwarderErrors() const { return rigctlcom_.errors(); }

  private:
    std::unique_ptr<test_support::TemporaryFolder> dir_;
    std::string port_;
    std::string hostSide_;
    test_support::ChildProcess rigctld_, socat_, rigctlcom_;
};

// One of Hamlib's daemons (rigctld or rotctld, the dummy -m 1 unless the arguments say
// otherwise) on a loopback port of its own, which it keeps when it is stopped and started
// again; its network client (rigctl -m 2, rotctl -m 2) run against it as a second client.
class Daemon {
  public:
    // program: "rigctld" or "rotctld"; extra: arguments after -m 1 (such as {"-P", "RIG"}).
    explicit Daemon(std::string program, std::vector<std::string> extra = {});
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;
    ~Daemon();

    // Starts it and waits until it listens (bounded: 5 s) and answers (10 s); "" or what
    // went wrong.
    std::string start();
    // Ends it (SIGTERM, then SIGKILL); its port is free for start() again.
    void stop();

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The network client against it; its output without the final line end, or a text in
    // parentheses when it failed (bounded: 10 s).
    std::string client(const std::vector<std::string> &command);
    // One line sent on a connection of its own, and what came back within `quiet` of
    // silence (bounded: 5 s in all).
    std::string raw(const std::string &bytes, std::chrono::milliseconds quiet = kQuiet);
    static constexpr std::chrono::milliseconds kQuiet{300};

  private:
    std::string program_;
    std::vector<std::string> extra_;
    std::unique_ptr<test_support::TemporaryFolder> dir_;
    int port_ = -1;
    test_support::ChildProcess process_;
};

// What came back on a connection to 127.0.0.1:port for `bytes`, gathered until `quiet` has
// passed without more (bounded: 5 s in all); the connection is then closed.
std::string exchange(int port, const std::string &bytes, std::chrono::milliseconds quiet);

}  // namespace hamlib_peer
