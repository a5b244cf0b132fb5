// gstation serve: the station dashboard in the browser.
#include <fmt/format.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "cli/device_choice.h"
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

int runServe(const ServeOptions &o) {
    if (o.simulate) relaunchForSimulatedRotor();  // the simulated rotor's driver, as in track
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
    DashboardApi api(
        DashboardSource{cat.sets, station, cat.source, now, speed, o.simulate, cat.fetched});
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
        StopOnSignals stopper(SignalTargets{nullptr, nullptr, [&server] { server.stop(); }, false});
        if (!stopper.installed()) warnSignals(stopper);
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
                    "Track a simulated pass on a simulated station: the highest pass of the "
                    "day after --from");
    serve->add_option("--speed", o->speed,
                      fmt::format("How many times faster than the wall clock the present runs "
                                  "(default 1; {:g} with --simulate)",
                                  kDefaultSimulationSpeed));
    return {serve, [o] { return runServe(*o); }};
}

}  // namespace gstation
