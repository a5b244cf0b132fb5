#include "serve/background_dashboard.h"

#include <fmt/format.h>

namespace gstation {

std::string dashboardUrl(const ListenAddress &address, int port) {
    return "http://" + formatAddress(address.host, static_cast<uint16_t>(port)) + "/";
}

ListenAddress dashboardListenAddress(std::string_view option, const std::string &text) {
    return listenAddressOption(option, text.empty() ? std::string(kDefaultListen) : text,
                               kDefaultDashboardPort);
}

std::string exposureWarning(const ListenAddress &address) {
    return fmt::format(
        "listening on {} reaches beyond this machine: whoever can connect sees the station's "
        "position, its passes and the tracking status",
        address.host);
}

BackgroundDashboard::BackgroundDashboard(const std::string &listen, DashboardSource source,
                                         int catalog, bool simulated)
    : feed_(ServerLimits{}.streamClients),
      api_(std::move(source)),
      server_(api_, feed_),
      observer_(feed_, catalog, simulated) {
    ListenAddress address = dashboardListenAddress("--serve", listen);
    int port = server_.bind(address);
    url_ = dashboardUrl(address, port);
    loopback_ = isLoopback(address.host);
    feed_.publish(noTrackingJson());
    thread_ = std::thread([this] { server_.run(); });
}

BackgroundDashboard::~BackgroundDashboard() {
    feed_.close();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace gstation
