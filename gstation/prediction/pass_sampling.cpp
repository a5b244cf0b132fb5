// The coarse sampling of the pass search: steps sized by the satellite's fastest motion
// across the sky, long skips while it cannot reach the station's sky (too far along its
// orbit, or the station too far from the orbit's plane), and the horizon crossings and
// sampled culminations it finds on the way.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "elements/orbit_model.h"
#include "prediction/pass_scanner.h"

namespace gstation::pass_search {

namespace {

// A sampled maximum this far below the horizon cannot hide a pass between its samples, deg.
constexpr double kPeakSearchFloor = -30.0;
// The sine of the station's angle from the orbit plane up to which the motion of its
// projection on the plane is bounded for a skip along the orbit.
constexpr double kPlanePoleLimit = 0.9;
// Below this the orbit plane hardly swings across the station's sky (an equatorial orbit, a
// station at a pole): its angle from the station is bounded by its rate alone.
constexpr double kPlaneSwingFloor = 1e-6;
// How far inside the cone of visibility a sample must be for the skips across and along the
// orbit plane to be none without working them out, rad.
constexpr double kInsideCone = 1e-6;

// The search reads the look angles and the range of most samples, and nothing else: the
// library computes only those (the sub-point and the orbit plane too for the coarse
// samples, the sun and the range rate for the few that need them).
constexpr std::uint16_t kLookGroups = KEPVEC_GROUP_LOOK;
constexpr std::uint16_t kScanGroups =
    KEPVEC_GROUP_LOOK | KEPVEC_GROUP_SUB_POINT | KEPVEC_GROUP_ORBIT;
constexpr std::uint16_t kLitGroups = KEPVEC_GROUP_SHADOW | KEPVEC_GROUP_RANGE_RATE;

Sample lookSample(const SatelliteRecord &r, UnixTime t, const Horizon &horizon) {
    Sample s;
    s.t = t;
    s.el = r.Elevation;
    s.az = r.Azimuth;
    s.above = s.el - horizon.at(s.az);
    s.range = r.Range;
    return s;
}

// The sun, the shadow, the library's flag of the satellite seen by eye and the range rate,
// from a record computed with kLitGroups.
void readLit(const SatelliteRecord &r, Sample &s) {
    s.sunDeclination = r.SunDeclination;
    s.sunLongitude = r.SunLongitude;
    s.eclipsed = r.Eclipsed != 0;
    s.visible = r.Visible != 0;
    s.rangeRate = r.RangeRate;
    s.lit = true;
}

}  // namespace

// The look angles and the range; `withSun` asks in the same call for what lit() reads, for
// a sample that is likely to end a refinement and so to be the AOS, TCA or LOS of a pass
// (lit() would otherwise ask the library again at the same instant).
Sample Scanner::sample(UnixTime t, bool withSun) {
    if (!withSun) return lookSample(sat_.at(t, kLookGroups), t, horizon_);
    const SatelliteRecord &r = sat_.at(t, kLookGroups | kLitGroups);
    Sample s = lookSample(r, t, horizon_);
    readLit(r, s);
    return s;
}

// What readLit() reads at the sample's instant, as the whole call gives it (each group of
// the library comes out the same whichever others are asked with it).
void Scanner::lit(Sample &s) {
    if (s.lit) return;
    readLit(sat_.at(s.t, kLitGroups), s);
}

// A sample of the coarse search, with where the satellite stands against the station's
// sky: off the cone of visibility, and against the orbit's plane.
Sample Scanner::scanSample(UnixTime t) {
    const SatelliteRecord &r = sat_.at(t, kScanGroups);
    Sample s = lookSample(r, t, horizon_);
    double cosAngle = r.CosSubLatitude * r.CosSubLongitude * stationUp_[0] +
                      r.CosSubLatitude * r.SinSubLongitude * stationUp_[1] +
                      r.SinSubLatitude * stationUp_[2];
    s.gap = std::acos(std::clamp(cosAngle, -1.0, 1.0)) - bounds_.cone;
    // Inside a cone narrower than a quarter turn the satellite is nearer the zenith than the
    // cone's angle, and so are the orbit plane and, along the plane, the station's projection
    // on it: the skips across and along the plane are then none, and the plane's place is
    // not needed (see advance()). A margin stands for the rounding of the two angles.
    if (bounds_.cone < kPi / 2 && s.gap < -kInsideCone) return s;
    // The orbit's plane in the earth-fixed frame: the node's direction, the direction a
    // quarter turn ahead of it and the normal, all turned from the celestial frame.
    double days = (r.NowDayNumber - r.EpochDayNumber) + (r.NowDayFraction - r.EpochDay);
    double node = r.CurrentNode - (r.EpochSiderealAngle + kSiderealRate * days);
    double cn = std::cos(node), sn = std::sin(node), si = r.SinInclination, ci = r.CosInclination;
    const double *up = stationUp_;
    double upAlongNode = up[0] * cn + up[1] * sn;
    double upAhead = -up[0] * ci * sn + up[1] * ci * cn + up[2] * si;
    s.offPlane = std::abs(up[0] * si * sn - up[1] * si * cn + up[2] * ci);
    s.nodeFromStation = node - stationMeridian_;
    double satAlongNode = r.CosSubLatitude * (r.CosSubLongitude * cn + r.SinSubLongitude * sn);
    double satAhead = r.CosSubLatitude * ci * (r.SinSubLongitude * cn - r.CosSubLongitude * sn) +
                      r.SinSubLatitude * si;
    double ahead = std::atan2(upAhead, upAlongNode) - std::atan2(satAhead, satAlongNode);
    s.ahead = ahead < 0 ? ahead + 2 * kPi : ahead;
    return s;
}

// The time in which the satellite cannot reach the cone of the station's sky along its
// orbit: it must first close the angle to the station's projection on the plane, which
// itself moves with the earth's turn, the faster the farther the station is from the
// plane. Over an orbit at most, and only while the station stays well away from the
// plane's poles.
double Scanner::alongOrbit(const Sample &now) const {
    const MotionBounds &b = bounds_;
    if (!(now.ahead > b.cone && now.ahead < 2 * kPi - b.cone)) return 0.0;
    // The longest the skip can be, with the satellite alone closing the angle; over that
    // time the station strays no farther from the plane than this.
    double longest = (now.ahead - b.cone) / b.anomalyRate;
    double farthest = std::min(1.0, now.offPlane + b.planeRate * longest);
    if (farthest > kPlanePoleLimit) return 0.0;
    double tilt = farthest / std::sqrt(1 - farthest * farthest);
    double projection = b.planeTurn * (std::abs(sat_.record().CosInclination) +
                                       std::abs(sat_.record().SinInclination) * tilt);
    return (now.ahead - b.cone) / (b.anomalyRate + projection);
}

// The time before the station can come within the cone's angle of the orbit plane, from
// where the plane stands: the node's angle x from the station's meridian falls no faster
// than planeTurn, and the angle is small enough only where sin(x) lies in [low, high]:
// on two arcs of x, the first of whose upper ends below x it must reach first.
double Scanner::toPlane(const Sample &now) const {
    if (!(planeSwing_ > kPlaneSwingFloor)) return 0.0;
    double reach = bounds_.sinCone;
    double low = (-reach - planeOffset_) / planeSwing_, high = (reach - planeOffset_) / planeSwing_;
    if (low > 1.0 || high < -1.0) return std::numeric_limits<double>::infinity();
    double top = std::asin(std::min(high, 1.0));
    double fall = std::numeric_limits<double>::infinity();
    for (double end : {top, kPi - std::asin(std::max(low, -1.0))}) {
        double d = std::fmod(now.nodeFromStation - end, 2 * kPi);
        fall = std::min(fall, d < 0 ? d + 2 * kPi : d);
    }
    return fall / bounds_.planeTurn;
}

// The time of the next sample: a coarse step, or a skip over the time in which the
// satellite cannot come within reach of the station's sky, whichever is longer. Each of
// the four bounds holds alone, so the longest does.
UnixTime Scanner::advance(const Sample &now) const {
    const MotionBounds &b = bounds_;
    double direct = std::isfinite(now.gap) ? now.gap / b.omegaMax : 0.0;
    double across = 0.0;
    if (b.cone < kPi / 2 && b.planeRate > 0) {
        double margin = now.offPlane - b.sinCone;
        if (margin > 0) across = std::max(margin / b.planeRate, toPlane(now));
    }
    // The elevation changes no faster than the direction moves, and the horizon lies
    // between its lowest and highest elevation.
    double toHorizon = now.above > 0 ? now.el - horizonHighest_ : horizonLowest_ - now.el;
    double inSky = std::max(toHorizon, 0.0) * kDegree / b.skyRate;
    double reach = std::max({direct, across, alongOrbit(now), inSky});
    // Land where the satellite may first come within reach.
    if (reach > b.step) return reach;
    return b.step;
}

// Samples the search, up to its end or until nothing more can come of it for the window
// that ends at `to`; every step advances by at least the coarse step, so the loop ends after
// (end - start) / step passes at most.
void Scanner::scan(UnixTime to) {
    Sample older, previous;
    int run = 0;  // samples in the current stretch of coarse steps
    for (UnixTime t = start_;;) {
        Sample now = scanSample(t);
        if (t == start_) {
            upAtStart_ = now.above > 0;
            first_ = now;
        }
        if (run >= 1 && (previous.above > 0) != (now.above > 0)) {
            const Sample *before = run >= 2 ? &older : nullptr;
            crossings_.push_back(Crossing{crossing(previous, now, before), now.above > 0});
        }
        if (run >= 2) checkPeak(older, previous, now);
        if (run >= 2) checkDip(older, previous, now);
        if (run >= 1) keepNearMask(previous, now);
        if (maskFactor_ != 0.0 && now.above > 0 && upSamples_.size() < kMostUpSamples)
            upSamples_.push_back(now);
        if (t >= end_) break;
        // Down at three samples in a row after the window, with a crossing found: every pass
        // that rises by the window's end has set before the first of them, and every later
        // crossing, refined top or sampled top lies after them, in passes that rise after the
        // window and are left out. (Without a crossing the search must go on: a satellite
        // that never crosses is reported as such.)
        bool down = !(older.above > 0) && !(previous.above > 0) && !(now.above > 0);
        if (run >= 2 && down && older.t > to && !crossings_.empty()) break;
        UnixTime dt = advance(now);
        // A pass too short for a sample between the last two shows as a sampled maximum
        // only with the sample after them: no skip before it.
        bool rising = run >= 1 && now.el >= previous.el && !(now.above > 0);
        if (dt > bounds_.step && rising && mayHideBetween(previous, now)) dt = bounds_.step;
        older = previous;
        previous = now;
        run = dt > bounds_.step ? 1 : run + 1;
        t = std::min(t + dt, end_);
    }
}

// Whether the satellite may enter the cone of the station's sky between two samples: the
// gap shrinks no faster than omegaMax, and this is its least value between them.
bool Scanner::mayHideBetween(const Sample &a, const Sample &b) const {
    return 0.5 * (a.gap + b.gap - bounds_.omegaMax * (b.t - a.t)) <= 0;
}

// A sampled culmination: refined when a pass may hide between the samples or when it is
// the top of a pass, for the TCA.
void Scanner::checkPeak(const Sample &older, const Sample &previous, const Sample &now) {
    if (!(previous.el >= older.el && previous.el > now.el)) return;
    if (!(previous.above > kPeakSearchFloor)) return;
    bool sampledUp = older.above > 0 || previous.above > 0 || now.above > 0;
    if (!sampledUp && !mayHideBetween(older, previous) && !mayHideBetween(previous, now)) return;
    if (sampledUp) {
        // The top of a pass: refined when the pass is finished, its ends known.
        sampledTops_.push_back(SampledTop{older, previous, now});
        return;
    }
    Sample top = peak(older, previous, now);
    if (top.el < previous.el) top = previous;
    if (!(top.above > 0)) return;
    // A low pass that fell between the samples.
    peaks_.push_back(top);
    crossings_.push_back(Crossing{crossing(older, top, &previous), true});
    crossings_.push_back(Crossing{crossing(top, now, &previous), false});
}

}  // namespace gstation::pass_search
