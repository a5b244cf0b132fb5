// Daemons for the driver's tests: Hamlib's real rotctld with its dummy rotator, started
// and stopped by pid on a free loopback port, and fake daemons that misbehave on purpose.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "test_support.h"

namespace rotctld::testing {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
uint16_t FreeLoopbackPort();

// True when the rotctld program can be run.
bool HaveRotctld();

// Hamlib's rotctld with the dummy rotator (model 1) on 127.0.0.1:port.
class Rotctld {
  public:
    explicit Rotctld(uint16_t port) : port_(port) {}
    Rotctld(const Rotctld &) = delete;
    Rotctld &operator=(const Rotctld &) = delete;
    ~Rotctld() { Kill(); }

    // Starts it and waits until it accepts connections (bounded: false after 10 s).
    bool Start();
    // Kills it by its pid, without warning, and waits for it.
    void Kill();
    uint16_t port() const { return port_; }

  private:
    uint16_t port_;
    test_support::TemporaryFolder folder_{"rotctld-dummy"};
    test_support::ChildProcess process_;
};

// A daemon on a loopback address that answers every line it receives with reply(line), or
// with nothing when reply gives nullopt; a reply of "close" hangs up instead. Serves one
// connection at a time on a thread of its own.
class FakeDaemon {
  public:
    using Reply = std::function<std::optional<std::string>(const std::string &line)>;
    static constexpr const char *kHangUp = "close";

    // host: "127.0.0.1" or "::1"; started() is false when that address cannot be bound.
    FakeDaemon(Reply reply, const char *host = "127.0.0.1");
    FakeDaemon(const FakeDaemon &) = delete;
    FakeDaemon &operator=(const FakeDaemon &) = delete;
    ~FakeDaemon();

    bool started() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    // The value for ROTOR_ROTCTLD.
    std::string address() const;

  private:
    void Serve();
    void Converse(int connection);

    Reply reply_;
    std::string host_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace rotctld::testing
