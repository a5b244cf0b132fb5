// The devices a subcommand drives: on the hardware, or (simulate) on the simulated station
// set up behind the same adapters first. One place for track, serve and the daemons.
#pragma once

#include <memory>
#include <optional>

#include "devices/clock.h"
#include "devices/device_config.h"
#include "devices/rotator_device.h"
#include "devices/simulated_station.h"
#include "devices/transceiver.h"

namespace gstation {

class StationDevices {
  public:
    // Opens those configured (either may be absent). The devices `simulate` names are set up
    // on the simulated station first, its motors keeping `clock`'s time (which must outlive
    // this); the others are opened as they are. Throws std::runtime_error saying what failed
    // ("--simulate: ..." for the simulated station).
    StationDevices(const Clock &clock, const std::optional<RotatorConfig> &rotator,
                   const std::optional<RigConfig> &rig, SimulatedDevices simulate);
    // Closed in the right order: the transceiver's port (STOPRIGCONTROL) and the rotator
    // before the simulated station behind them.
    ~StationDevices();
    StationDevices(const StationDevices &) = delete;
    StationDevices &operator=(const StationDevices &) = delete;

    RotatorDevice *rotator() const { return rotator_.get(); }
    Transceiver *transceiver() const { return transceiver_.get(); }
    SimulatedStation *simulation() const { return simulation_.get(); }
    // Closes them early, in the same order.
    void close();

  private:
    std::unique_ptr<SimulatedStation> simulation_;
    std::unique_ptr<RotatorDevice> rotator_;
    std::unique_ptr<Transceiver> transceiver_;
};

}  // namespace gstation
