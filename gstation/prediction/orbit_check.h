// What kind of orbit an element set describes, and whether the model can follow it at all.
#pragma once

#include <optional>
#include <string>

#include "elements/record_mapping.h"

namespace gstation {

enum class OrbitClass { Low, Medium, High, Geostationary };

// "low", "medium", "high", "geostationary".
const char *orbitClassName(OrbitClass c);

struct OrbitFacts {
    OrbitClass orbitClass = OrbitClass::Low;
    double period = 0.0;           // s, from the mean motion
    double perigeeHeight = 0.0;    // km above the equatorial radius, at the epoch
    double apogeeHeight = 0.0;     // km
    double dailySizeChange = 0.0;  // the model's change of the orbit's size per day, a fraction
};

// Low: the apogee within 2000 km of the ground; geostationary: one turn a sidereal day
// on a near-circle; medium: the apogee below the geostationary height; high: beyond.
OrbitFacts orbitFacts(const ElementSet &set);

// Why the model cannot give sound predictions for the set in [from, to], or nothing when it
// can. Unsound: the perigee lies at or below kLowestPerigee at the epoch already (an
// eccentricity next to 1), or the mean motion's derivative changes the orbit's size by more
// than kMostDailySizeChange a day. Decayed: the model's shrinking orbit brings the perigee
// down to kLowestPerigee within the window (negative heights and footprints follow).
struct OrbitProblem {
    bool decayed = false;  // in the window; else unsound at any time
    std::string why;       // "decays by 2018-01-22 04:10 UTC (perigee below 80 km)"
};
std::optional<OrbitProblem> orbitProblem(const ElementSet &set, UnixTime from, UnixTime to);

// Below this perigee height nothing completes a turn: the air brings it down at once.
inline constexpr double kLowestPerigee = 80.0;  // km
// A satellite in its last day before re-entry shrinks its orbit by a few percent a day;
// ten percent is beyond anything that stays in orbit.
inline constexpr double kMostDailySizeChange = 0.10;

}  // namespace gstation
