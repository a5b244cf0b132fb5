// The dashboard's web server: the page, its JSON endpoints and the event stream of the
// tracking status. Read-only, with every request bounded in size and time.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "serve/dashboard_api.h"
#include "serve/status_feed.h"

namespace gstation {

struct ListenAddress {
    std::string host;  // a literal IPv4 or IPv6 address, or "localhost"
    int port = 0;      // 0: any free port
};

inline constexpr const char *kDefaultListen = "127.0.0.1:8073";

// "HOST:PORT" or "[IPV6]:PORT"; throws std::runtime_error saying what is wrong.
ListenAddress parseListenAddress(const std::string &text);

// Whether only this machine can reach an address (127.0.0.0/8, ::1, localhost).
bool isLoopback(const std::string &host);

struct ServerLimits {
    std::size_t streamClients = 8;             // event-stream clients at once
    std::size_t requestWorkers = 8;            // threads for the other requests
    std::size_t queuedConnections = 64;        // accepted, waiting for a worker
    std::chrono::seconds ioTimeout{5};         // reading a request, writing an answer
    std::chrono::seconds streamLifetime{600};  // then the client reconnects
    std::chrono::seconds keepAlive{15};        // a comment on an idle stream this often
};

class DashboardServer {
  public:
    DashboardServer(DashboardApi &api, StatusFeed &feed, ServerLimits limits = {});
    ~DashboardServer();
    DashboardServer(const DashboardServer &) = delete;
    DashboardServer &operator=(const DashboardServer &) = delete;

    // Opens the listening socket; returns the port (the chosen one for port 0).
    // Throws std::runtime_error when the address cannot be bound.
    int bind(const ListenAddress &address);
    // Serves until stop(); returns false when serving failed.
    bool run();
    // stop() may come from any thread; run() then returns after the open requests end
    // (bounded by the I/O timeout).
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gstation
