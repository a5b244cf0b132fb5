#include "devices/station_devices.h"

#include <stdexcept>
#include <string>

namespace gstation {

StationDevices::StationDevices(const Clock &clock, const std::optional<RotatorConfig> &rotator,
                               const std::optional<RigConfig> &rig, SimulatedDevices simulate) {
    std::string why;
    std::optional<RotatorConfig> rotatorConfig = rotator;
    std::optional<RigConfig> rigConfig = rig;
    if (simulate.any()) {
        simulation_ =
            SimulatedStation::create(clock, simulate.rotator ? rotatorConfig : std::nullopt,
                                     simulate.rig ? rigConfig : std::nullopt, why);
        if (!simulation_) throw std::runtime_error("--simulate: " + why);
        if (simulate.rotator) rotatorConfig = simulation_->rotatorConfig();
        if (simulate.rig) rigConfig = simulation_->rigConfig();
    }
    if (rotatorConfig) {
        rotator_ = openRotator(*rotatorConfig, why);
        if (!rotator_) throw std::runtime_error(why);
    }
    if (rigConfig) {
        transceiver_ = openTransceiver(*rigConfig, why);
        if (!transceiver_) throw std::runtime_error(why);
    }
}

StationDevices::~StationDevices() {
    close();
}

void StationDevices::close() {
    transceiver_.reset();
    rotator_.reset();
    simulation_.reset();
}

}  // namespace gstation
