// The dashboard's web server: the page, its JSON endpoints and the event stream of the
// tracking status. Read-only. One event loop holds every connection, so that idle and slow
// clients cost a socket each and never a thread; the answers are computed by a few workers
// beside it. Every request is bounded in size and time.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "net/listen_address.h"
#include "serve/dashboard_api.h"
#include "serve/status_feed.h"

namespace gstation {

inline constexpr const char *kDefaultListen = "127.0.0.1:8073";
inline constexpr uint16_t kDefaultDashboardPort = 8073;

struct ServerLimits {
    std::size_t streamClients = 8;                   // event-stream clients at once
    std::size_t requestWorkers = 4;                  // threads that compute the answers
    std::size_t maxConnections = 4096;               // open at once, every client together
    std::size_t connectionsPerAddress = 64;          // open at once from one address
    std::size_t maxHeader = 16 * 1024;               // request line and fields; 431 beyond
    std::chrono::milliseconds headerTimeout{10000};  // a request's whole header, from the
                                                     // connection or the previous answer
    std::chrono::milliseconds ioTimeout{5000};       // writing an answer
    std::chrono::seconds streamLifetime{600};        // then the client reconnects
    std::chrono::seconds keepAlive{15};              // a comment on an idle stream this often
};

class DashboardServer {
  public:
    DashboardServer(DashboardApi &api, StatusFeed &feed, ServerLimits limits = {});
    ~DashboardServer();
    DashboardServer(const DashboardServer &) = delete;
    DashboardServer &operator=(const DashboardServer &) = delete;

    // Opens the listening socket; returns the port (the chosen one for port 0). Throws
    // std::runtime_error when the address cannot be bound, a port in use included.
    int bind(const ListenAddress &address);
    // Serves until stop(); returns false when serving failed.
    bool run();
    // stop() may come from any thread; run() then returns once every connection is closed.
    void stop();

  private:
    friend class DashboardSession;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gstation
