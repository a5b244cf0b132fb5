// Whether a pass is seen by eye: the satellite lit by the sun in the station's dark sky at
// some instant between AOS and LOS.
#include <cmath>

#include "elements/orbit_model.h"
#include "prediction/pass_scanner.h"

namespace gstation {

double sunUpRate(const SatelliteRecord &r) {
    constexpr double kDeclinationRate = 0.5 * kDegree / kSecondsPerDay;  // rad/s
    double axis = std::hypot(r.StationUp[0], r.StationUp[1]);
    return pass_search::kSafety * (kEarthRotation * axis + kDeclinationRate);
}

namespace pass_search {

namespace {

constexpr double kVisibilityStep = 30.0;  // s between the checks for a visible satellite
// An orbit this round spends at least a quarter of its period on the sun's side of the
// earth, where no shadow falls.
constexpr double kRoundOrbit = 0.1;
// A satellite at most this far below the horizon plane at a horizon crossing still counts
// as there for the eye (the crossing is found to a few thousandths of a degree).
constexpr double kCrossingSlack = 0.01;  // deg

}  // namespace

// Sine of the sun's elevation at the station, from the sub-solar point.
double Scanner::sunUp(const Sample &s) const {
    double dec = s.sunDeclination * kDegree, lon = s.sunLongitude * kDegree;
    return std::cos(dec) * std::cos(lon) * stationUp_[0] +
           std::cos(dec) * std::sin(lon) * stationUp_[1] + std::sin(dec) * stationUp_[2];
}

// Visible at some instant between two samples that are not: where the station's sky may be
// dark and the satellite may be lit, the interval is halved down to kVisibilityStep.
bool Scanner::seenBetween(const Sample &a, const Sample &b, int depth) {
    if (b.t - a.t <= kVisibilityStep || depth >= kMaxRefineSteps) return false;
    // The sun's elevation sine changes no faster than sunUpRate().
    double darkest = 0.5 * (sunUp(a) + sunUp(b) - sunUpRate(sat_.record()) * (b.t - a.t));
    if (darkest >= kTwilightLimit) return false;
    // The shadow of a round orbit cannot be left and entered again in less than the time
    // it spends on the sun's side of the earth, at least a quarter of its period.
    bool round = sat_.record().Eccentricity < kRoundOrbit;
    if (round && a.eclipsed && b.eclipsed && b.t - a.t < bounds_.period / 4) return false;
    // Only the sun, the shadow and the flag are read here.
    Sample mid;
    mid.t = 0.5 * (a.t + b.t);
    lit(mid);
    if (mid.visible) return true;
    return seenBetween(a, mid, depth + 1) || seenBetween(mid, b, depth + 1);
}

// Visible at some instant: the library's flag at the ends and the top of the pass (on the
// horizon the flag's other conditions, the elevation being a hair below it), and between.
bool Scanner::seenByEye(const Sample &aos, const Sample &tca, const Sample &los) {
    for (const Sample *s : {&aos, &tca, &los}) {
        bool onHorizon = s != &tca && s->el > -kCrossingSlack;
        if (s->visible || (onHorizon && !s->eclipsed && sunUp(*s) < kTwilightLimit)) return true;
    }
    return seenBetween(aos, tca, 0) || seenBetween(tca, los, 0);
}

}  // namespace pass_search
}  // namespace gstation
