// What `--simulate` runs, chosen in one place for `track --simulate`, `serve --simulate` and
// the daemons' --simulate:
//   the pass     the highest of the day from the start among the sets searched (with one
//                satellite asked for: its next pass), at least the tracking's minimum elevation;
//   the clock    simulated time from kSimulationLead before that pass's AOS, at the speed
//                asked for (track's default: the pass, lead and kSimulationAfterLos
//                included, in about kSimulationWallSeconds of wall time); the daemons, which
//                follow no pass, start it at the present;
//   the devices  those configured, on the simulated station behind the same adapters; when
//                none is, the rotor kind (the example driver behind libazelgate) and the
//                ASCII transceiver emulator;
//   frequencies  those given, else kSimulationDownlinkHz and kSimulationUplinkHz, so that the
//                Doppler correction shows.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "devices/clock.h"
#include "devices/device_config.h"
#include "elements/tle.h"
#include "prediction/passes.h"
#include "tracking/tracker.h"

namespace gstation {

inline constexpr double kSimulationLead = 60.0;         // s of simulated time before the AOS
inline constexpr double kSimulationAfterLos = 15.0;     // s after the LOS, for the speed
inline constexpr double kSimulationWallSeconds = 20.0;  // wall time one simulated pass takes
inline constexpr double kSimulationDownlinkHz = 145.9e6;
inline constexpr double kSimulationUplinkHz = 435.3e6;
inline constexpr double kSimulationDays = 1.0;  // how far ahead the pass is looked for

// The pass to simulate from `from`; nullopt when the sets have none in the day.
std::optional<Pass> simulatedPass(const std::vector<ElementSet> &sets, const Station &station,
                                  UnixTime from, double minElevation, bool oneSatellite);

// The speed at which the pass takes kSimulationWallSeconds (from the lead to after the LOS).
double simulationSpeed(const Pass &pass);

// track --simulate's step interval when none is given (at least the tracking's own default):
// every device exchange of a step takes its own wall time, which the paced clock does not
// count, so a pass in about kSimulationSteps steps keeps the demonstration short.
inline constexpr double kSimulationSteps = 60.0;
double simulationInterval(const Pass &pass);

// The simulated clock for the pass: from kSimulationLead before its AOS. `paced` for the
// tracking loop: the time then runs only while the loop waits (see Clock::paced).
std::unique_ptr<SimulatedClock> simulationClock(const Pass &pass, double speed, bool paced = false);

// The daemons' simulated clock, which follows no pass: from the present.
std::unique_ptr<SimulatedClock> simulationClockFromNow(double speed);

// The devices to simulate: those configured, else the simulation's own.
RotatorConfig simulatedRotator(const std::optional<RotatorConfig> &configured);
RigConfig simulatedRig(const std::optional<RigConfig> &configured);

// The frequencies: when neither is given, the simulation's own.
void simulatedFrequencies(TrackSettings &settings);

}  // namespace gstation
