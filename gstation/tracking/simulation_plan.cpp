#include "tracking/simulation_plan.h"

#include <algorithm>
#include <cmath>

#include "elements/orbit_model.h"

namespace gstation {

std::optional<Pass> simulatedPass(const std::vector<ElementSet> &sets, const Station &station,
                                  UnixTime from, double minElevation, bool oneSatellite) {
    PassResult found = findPasses(
        sets, station, PassSearch{from, from + kSimulationDays * kSecondsPerDay, minElevation});
    std::optional<Pass> best;
    for (const Pass &pass : found.passes) {
        if (pass.aos <= from) continue;
        if (oneSatellite && best) break;  // one satellite: its next pass
        if (!best || pass.maxElevation > best->maxElevation) best = pass;
    }
    return best;
}

double simulationSpeed(const Pass &pass) {
    UnixTime start = pass.aos - kSimulationLead;
    return (pass.los + kSimulationAfterLos - start) / kSimulationWallSeconds;
}

double simulationInterval(const Pass &pass) {
    return std::max(TrackSettings{}.interval, std::round(pass.duration() / kSimulationSteps));
}

std::unique_ptr<SimulatedClock> simulationClock(const Pass &pass, double speed, bool paced) {
    return std::make_unique<SimulatedClock>(pass.aos - kSimulationLead, speed, paced);
}

std::unique_ptr<SimulatedClock> simulationClockFromNow(double speed) {
    return std::make_unique<SimulatedClock>(SystemClock().now(), speed);
}

RotatorConfig simulatedRotator(const std::optional<RotatorConfig> &configured) {
    if (configured) return *configured;
    RotatorConfig rotator;
    rotator.kind = RotatorKind::Rotor;  // the example driver behind libazelgate
    return rotator;
}

RigConfig simulatedRig(const std::optional<RigConfig> &configured) {
    if (configured) return *configured;
    RigConfig rig;
    rig.family = kAsciiFamily;
    return rig;
}

void simulatedFrequencies(TrackSettings &settings) {
    if (settings.downlink || settings.uplink) return;
    settings.downlink = kSimulationDownlinkHz;
    settings.uplink = kSimulationUplinkHz;
}

}  // namespace gstation
