// gstation serve: the station dashboard in the browser.
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "devices/clock.h"
#include "serve/background_dashboard.h"
#include "serve/dashboard_server.h"
#include "serve/simulated_tracking.h"
#include "serve/track_status_json.h"

namespace gstation {

namespace {

constexpr double kDefaultSimulationSpeed = 10.0;

struct ServeOptions {
    CommonOptions common;
    std::string listen = kDefaultListen;
    std::string from;
    bool simulate = false;
    double speed = 0.0;  // 0: 1 for the real present, kDefaultSimulationSpeed when simulating
};

// Waits for SIGINT or SIGTERM (blocked in every thread of the program) and stops the
// server; checks `done` every 200 ms so that it also ends when serving ended otherwise.
class StopOnSignal {
  public:
    explicit StopOnSignal(DashboardServer &server) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
        thread_ = std::thread([this, &server] {
            timespec poll{0, 200'000'000};
            while (!done_) {
                if (sigtimedwait(&signals_, nullptr, &poll) > 0) {
                    server.stop();
                    return;
                }
            }
        });
    }
    ~StopOnSignal() {
        done_ = true;
        thread_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    StopOnSignal(const StopOnSignal &) = delete;
    StopOnSignal &operator=(const StopOnSignal &) = delete;

  private:
    sigset_t signals_{}, previous_{};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

int runServe(const ServeOptions &o) {
    double speed = o.speed > 0 ? o.speed : (o.simulate ? kDefaultSimulationSpeed : 1.0);
    if (!(speed >= 1 && speed <= 1000)) throw UsageError("--speed must lie between 1 and 1000");
    ListenAddress address = asUsage([&] { return dashboardListenAddress("--listen", o.listen); });
    Catalogue cat = loadSelected(o.common);
    Station station = singleStation(o.common);
    std::string note;
    UnixTime start = resolveTime(o.from, "--from", cat, note);
    checkUsable(start, start + kMaxPassHours * 3600.0);
    warnFarFromEpoch(cat.sets, start, start + kMaxPassHours * 3600.0);
    if (!note.empty()) std::cerr << "gstation: " << note << "\n";

    std::unique_ptr<SimulatedTracking> simulation;
    std::function<UnixTime()> now;
    if (o.simulate) {
        simulation = std::make_unique<SimulatedTracking>(cat.sets, station, start, speed);
        now = [clock = &simulation->clock()] { return clock->now(); };
    } else {
        now = [clock = std::make_shared<SimulatedClock>(start, speed)] { return clock->now(); };
    }
    DashboardApi api(DashboardSource{cat.sets, station, cat.source, now, speed, o.simulate});
    StatusFeed feed(ServerLimits{}.streamClients);
    if (!simulation) feed.publish(noTrackingJson());

    DashboardServer server(api, feed);
    int port = server.bind(address);
    if (!isLoopback(address.host))
        std::cerr << "gstation: warning: " << exposureWarning(address) << "\n";
    std::cout << "gstation: dashboard at " << dashboardUrl(address, port) << " (Ctrl-C stops)\n"
              << std::flush;
    bool served = false;
    {
        StopOnSignal stopper(server);
        if (simulation) simulation->start(feed);
        served = server.run();
        if (simulation) simulation->stop();
        feed.close();
    }
    if (!served) throw std::runtime_error("the dashboard stopped serving");
    return 0;
}

}  // namespace

Subcommand addServeCommand(CLI::App &app) {
    auto o = std::make_shared<ServeOptions>();
    CLI::App *serve = app.add_subcommand("serve", "The station dashboard in the browser");
    addCommonOptions(*serve, o->common);
    serve->add_option("--listen", o->listen,
                      fmt::format("Address and port to serve on, HOST:PORT (default {}; only "
                                  "this machine can connect; port 0: any free port)",
                                  kDefaultListen));
    serve->add_option("--from", o->from,
                      "The dashboard's present as ISO-8601 UTC, 'now' or 'epoch' (default: now; "
                      "the built-in sets: their epoch)");
    serve->add_flag("--simulate", o->simulate,
                    fmt::format("Track a simulated pass on a simulated station: the first pass "
                                "of at least {:g} degrees after --from",
                                kSimulatedPassMinElevation));
    serve->add_option("--speed", o->speed,
                      fmt::format("How many times faster than the wall clock the present runs "
                                  "(default 1; {:g} with --simulate)",
                                  kDefaultSimulationSpeed));
    return {serve, [o] { return runServe(*o); }};
}

}  // namespace gstation
