// Orbit classes from the mean motion and eccentricity, and the check for orbits the model
// cannot follow: the size at time T days from the epoch is a (1 + 2 c T), c the drag term.
#include "prediction/orbit_check.h"

#include <fmt/format.h>

#include <cmath>

#include "elements/orbit_model.h"

namespace gstation {
namespace {

constexpr double kLowOrbitApogee = 2000.0;        // km above the ground
constexpr double kGeostationaryHeight = 35786.0;  // km
// Turns of the earth against the stars in a day.
constexpr double kSiderealDayTurns = kSiderealRate / (2 * kPi);
constexpr double kGeostationaryMotionBand = 0.02;    // rev/day either side
constexpr double kGeostationaryEccentricity = 0.05;  // most for a near-circle

struct Size {
    double semiMajorAxis;  // km at the epoch
    double drag;           // per day: the size changes by 2 c a day
};

Size sizeOf(const ElementSet &set) {
    TrackedSatellite sat(set, Station{});
    const SatelliteRecord &r = sat.record();
    return Size{r.SemiMajorAxis, r.DragCoefficient};
}

}  // namespace

const char *orbitClassName(OrbitClass c) {
    switch (c) {
        case OrbitClass::Low:
            return "low";
        case OrbitClass::Medium:
            return "medium";
        case OrbitClass::High:
            return "high";
        case OrbitClass::Geostationary:
            return "geostationary";
    }
    return "?";
}

OrbitFacts orbitFacts(const ElementSet &set) {
    Size size = sizeOf(set);
    double e = set.eccentricity;
    OrbitFacts f;
    f.period = set.meanMotion > 0 ? kSecondsPerDay / set.meanMotion : INFINITY;
    f.perigeeHeight = size.semiMajorAxis * (1 - e) - kEquatorialRadius;
    f.apogeeHeight = size.semiMajorAxis * (1 + e) - kEquatorialRadius;
    f.dailySizeChange = 2 * size.drag;
    if (std::abs(set.meanMotion - kSiderealDayTurns) <= kGeostationaryMotionBand &&
        e <= kGeostationaryEccentricity) {
        f.orbitClass = OrbitClass::Geostationary;
    } else if (f.apogeeHeight <= kLowOrbitApogee) {
        f.orbitClass = OrbitClass::Low;
    } else if (f.apogeeHeight < kGeostationaryHeight) {
        f.orbitClass = OrbitClass::Medium;
    } else {
        f.orbitClass = OrbitClass::High;
    }
    return f;
}

std::optional<OrbitProblem> orbitProblem(const ElementSet &set, UnixTime from, UnixTime to) {
    OrbitFacts f = orbitFacts(set);
    if (!(f.perigeeHeight > kLowestPerigee)) {
        return OrbitProblem{
            false, fmt::format("unsound orbit: the perigee lies {:.0f} km {} the "
                               "ground (eccentricity {:.7f})",
                               std::abs(f.perigeeHeight), f.perigeeHeight < 0 ? "below" : "above",
                               set.eccentricity)};
    }
    if (!(std::abs(f.dailySizeChange) <= kMostDailySizeChange)) {
        return OrbitProblem{false,
                            fmt::format("unsound orbit: the mean motion's derivative "
                                        "({:g} rev/day\u00b2) changes the orbit's size by "
                                        "{:.0f}% a day",
                                        2 * set.meanMotionDot2, 100 * std::abs(f.dailySizeChange))};
    }
    // The perigee height at T days from the epoch, linear in T: lowest at an end of the window.
    double perigee = f.perigeeHeight + kEquatorialRadius;
    auto perigeeAt = [&](UnixTime t) {
        return perigee * (1 + f.dailySizeChange * (t - epochTime(set)) / kSecondsPerDay) -
               kEquatorialRadius;
    };
    if (perigeeAt(from) > kLowestPerigee && perigeeAt(to) > kLowestPerigee) return std::nullopt;
    // When the perigee reaches the floor (the drag is not zero, or both ends would agree).
    double days = ((kEquatorialRadius + kLowestPerigee) / perigee - 1) / f.dailySizeChange;
    UnixTime when = epochTime(set) + days * kSecondsPerDay;
    bool throughout = perigeeAt(from) <= kLowestPerigee && perigeeAt(to) <= kLowestPerigee;
    std::string at = formatUtc(when).substr(0, 16);
    return OrbitProblem{
        true,
        throughout
            ? fmt::format("orbit decayed: the model's perigee is below {:.0f} km throughout "
                          "the window (it passes {:.0f} km at {} UTC)",
                          kLowestPerigee, kLowestPerigee, at)
            : fmt::format("orbit decays at {} UTC (the model's perigee falls below {:.0f} km)", at,
                          kLowestPerigee)};
}

}  // namespace gstation
