// gstation rigctld: the station's transceiver served over Hamlib's rigctld protocol.
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/device_choice.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "daemons/command_dispatcher.h"
#include "daemons/daemon_loop.h"
#include "daemons/rigctld_daemon.h"
#include "devices/clock.h"
#include "devices/device_config.h"
#include "devices/station_devices.h"
#include "tracking/simulation_plan.h"

namespace gstation {

namespace {

constexpr uint16_t kRigctldPort = 4532;

struct RigctldOptions {
    std::string listen;
    std::string rig;
    std::string config;
    bool simulate = false;
};

RigConfig chosenRig(const RigctldOptions &o) {
    // --simulate alone: the transceiver `track --simulate` simulates.
    if (o.simulate && o.rig.empty() && !chosenStationFile(o.config)) {
        return simulatedRig(std::nullopt);
    }
    StationSources sources(o.config);
    return deviceUsage([&] { return sources.requiredRig(o.rig, "--rig PORT,family=..."); });
}

int runRigctld(const RigctldOptions &o) {
    const ListenAddress address =
        asUsage([&] { return daemons::daemonListenAddress(o.listen, kRigctldPort); });
    RigConfig config = chosenRig(o);
    std::unique_ptr<SimulatedClock> clock = simulationClockFromNow(1.0);
    StationDevices devices(*clock, std::nullopt, config, {false, o.simulate});
    Transceiver *transceiver = devices.transceiver();
    daemons::RigService rig(*transceiver);
    daemons::CommandDispatcher dispatcher(
        daemons::rigctldCommands(),
        [&rig](const hamlib::CommandEntry &entry, const hamlib::Request &request) {
            return rig.run(entry, request);
        },
        true);
    const std::string what = std::string(transceiver->family()) + " transceiver";
    return daemons::serveUntilSignalled("rigctld", address, dispatcher, nullptr, what);
}

}  // namespace

Subcommand addRigctldCommand(CLI::App &app) {
    auto o = std::make_shared<RigctldOptions>();
    CLI::App *cmd = app.add_subcommand(
        "rigctld", "Serve the transceiver to Hamlib's rig clients (rigctl -m 2, gpredict)");
    cmd->add_option("--listen", o->listen,
                    "Address to listen on, HOST:PORT (default 127.0.0.1:4532; another "
                    "address lets anyone who reaches it tune the radio)");
    cmd->add_option("--rig", o->rig, "PORT,family=framed|ascii,... (see the README)");
    cmd->add_option("--config", o->config,
                    "Station file (TOML) with a [rig] table (default $XDG_CONFIG_HOME/gstation/"
                    "station.toml if it exists)");
    cmd->add_flag("--simulate", o->simulate,
                  "Serve the transceiver emulator instead of the hardware");
    return {cmd, [o] { return runRigctld(*o); }};
}

}  // namespace gstation
