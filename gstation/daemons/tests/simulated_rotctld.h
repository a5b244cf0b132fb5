// Our rotctld in front of the A/D interface on the simulated station, for the tests that
// talk to it with Hamlib's clients or beside Hamlib's own daemon.
#pragma once

#include <memory>
#include <string>

#include "daemons/rotator_service.h"
#include "daemons/tests/daemon_fixtures.h"
#include "devices/clock.h"
#include "devices/simulated_station.h"

namespace gstation::daemons::testing {

// The A/D interface (calibration 0..255 counts, stops at south), its motors 20 times faster
// than real ones, served on a free loopback port. The members go in the reverse of their
// order: the daemon stops before the rotator it serves.
struct SimulatedRotctld {
    // "" once it serves; what went wrong otherwise.
    std::string start();

    SimulatedClock clock{SystemClock().now(), 20.0};
    std::unique_ptr<SimulatedStation> station;
    std::unique_ptr<RotatorDevice> device;
    std::unique_ptr<RotatorService> rotator;
    std::unique_ptr<RunningDaemon> daemon;
};

}  // namespace gstation::daemons::testing
