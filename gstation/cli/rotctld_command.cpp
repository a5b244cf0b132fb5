// gstation rotctld: the station's rotator served over Hamlib's rotctld protocol.
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/device_choice.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "daemons/command_dispatcher.h"
#include "daemons/daemon_loop.h"
#include "daemons/rotctld_daemon.h"
#include "devices/clock.h"
#include "devices/device_config.h"
#include "devices/station_devices.h"
#include "tracking/simulation_plan.h"

namespace gstation {

namespace {

constexpr uint16_t kRotctldPort = 4533;
constexpr double kFastestSimulation = 1000.0;

struct RotctldOptions {
    std::string listen;
    std::string rotator;
    std::string config;
    bool simulate = false;
    double speed = 1.0;
};

RotatorConfig chosenRotator(const RotctldOptions &o) {
    // --simulate alone: the rotator `track --simulate` simulates.
    if (o.simulate && o.rotator.empty() && !chosenStationFile(o.config)) {
        return simulatedRotator(std::nullopt);
    }
    StationSources sources(o.config);
    return deviceUsage([&] { return sources.requiredRotator(o.rotator, "--rotator KIND:..."); });
}

int runRotctld(const RotctldOptions &o) {
    const ListenAddress address =
        asUsage([&] { return daemons::daemonListenAddress(o.listen, kRotctldPort); });
    RotatorConfig config = chosenRotator(o);
    if (!(o.speed > 0 && o.speed <= kFastestSimulation)) {
        throw UsageError("--speed must be above 0 and at most 1000");
    }
    if (o.simulate && config.kind == RotatorKind::Rotor) relaunchForSimulatedRotor();
    // The simulated motors keep the simulated clock's time.
    std::unique_ptr<SimulatedClock> clock = simulationClockFromNow(o.speed);
    StationDevices devices(*clock, config, std::nullopt, {o.simulate, false});
    RotatorDevice *device = devices.rotator();
    int status = 0;
    {
        daemons::RotatorService rotator(*device);
        daemons::CommandDispatcher dispatcher(
            daemons::rotctldCommands(),
            [&rotator](const hamlib::CommandEntry &entry, const hamlib::Request &request) {
                return daemons::runRotctldCommand(rotator, entry, request);
            },
            false);
        const std::string what = std::string(device->kind()) + " rotator";
        status = daemons::serveUntilSignalled("rotctld", address, dispatcher, device, what);
    }  // the service stops the motors
    return status;
}

}  // namespace

Subcommand addRotctldCommand(CLI::App &app) {
    auto o = std::make_shared<RotctldOptions>();
    CLI::App *cmd = app.add_subcommand(
        "rotctld", "Serve the rotator to Hamlib's rotator clients (rotctl -m 2, gpredict)");
    cmd->add_option("--listen", o->listen,
                    "Address to listen on, HOST:PORT (default 127.0.0.1:4533; another "
                    "address lets anyone who reaches it move the antenna)");
    cmd->add_option("--rotator", o->rotator,
                    "ad[:...], fodtrack:BASE, if100:BASE, rotor[:DEVICE] or rotctld[:HOST:PORT] "
                    "(see the README)");
    cmd->add_option("--config", o->config,
                    "Station file (TOML) with a [rotator] table (default $XDG_CONFIG_HOME/gstation/"
                    "station.toml if it exists)");
    cmd->add_flag("--simulate", o->simulate, "Serve the simulated station instead of the hardware");
    cmd->add_option("--speed", o->speed,
                    "With --simulate: the simulated motors run this many times faster "
                    "(default 1)");
    return {cmd, [o] { return runRotctld(*o); }};
}

}  // namespace gstation
