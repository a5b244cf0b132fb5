// The dashboard served beside another front end (`track --serve`): the server on a thread
// of its own, and an observer that publishes each step of the tracking loop to the page.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "serve/dashboard_api.h"
#include "serve/dashboard_server.h"
#include "serve/status_feed.h"
#include "serve/track_status_json.h"

namespace gstation {

class BackgroundDashboard {
  public:
    // Listens on `listen` (HOST:PORT) at once and serves until destroyed; `catalog` is the
    // tracked satellite's. Throws std::runtime_error when the address is wrong or taken.
    BackgroundDashboard(const std::string &listen, DashboardSource source, int catalog,
                        bool simulated);
    ~BackgroundDashboard();  // ends the event streams and stops the server
    BackgroundDashboard(const BackgroundDashboard &) = delete;
    BackgroundDashboard &operator=(const BackgroundDashboard &) = delete;

    // "http://127.0.0.1:8073/"
    const std::string &url() const { return url_; }
    // Whether others than this machine can reach it.
    bool loopback() const { return loopback_; }
    // Add this to the tracking loop's observers.
    TrackObserver &observer() { return observer_; }

  private:
    StatusFeed feed_;
    DashboardApi api_;
    DashboardServer server_;
    DashboardObserver observer_;
    std::string url_;
    bool loopback_ = true;
    std::thread thread_;
};

// "http://HOST:PORT/", with an IPv6 address in brackets.
std::string dashboardUrl(const ListenAddress &address, int port);

// The dashboard's address of --listen or --serve ("" for the default), checked; throws
// std::runtime_error naming the option.
ListenAddress dashboardListenAddress(std::string_view option, const std::string &text);

// The warning for an address that reaches beyond this machine.
std::string exposureWarning(const ListenAddress &address);

}  // namespace gstation
