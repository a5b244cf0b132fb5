#include "daemons/tests/simulated_rotctld.h"

#include "daemons/rotctld_daemon.h"
#include "devices/device_config.h"

namespace gstation::daemons::testing {

std::string SimulatedRotctld::start() {
    RotatorConfig config;
    std::string why;
    station = SimulatedStation::create(clock, config, std::nullopt, why);
    if (!station) return why;
    device = openRotator(*station->rotatorConfig(), why);
    if (!device) return why;
    rotator = std::make_unique<RotatorService>(*device);
    daemon = std::make_unique<RunningDaemon>(
        rotctldCommands(),
        [this](const hamlib::CommandEntry &e, const hamlib::Request &r) {
            return runRotctldCommand(*rotator, e, r);
        },
        false);
    return "";
}

}  // namespace gstation::daemons::testing
