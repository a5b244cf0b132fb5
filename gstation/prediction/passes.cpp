// Fast pass search: coarse steps sized by the satellite's fastest motion across the sky,
// long skips while it cannot reach the station's sky (too far along its orbit, or the
// station too far from the orbit's plane), then refinement of every horizon crossing
// and culmination.
#include "prediction/passes.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "elements/orbit_model.h"

namespace gstation {
namespace {

// The coarse step lets the satellite's direction from the earth's centre turn at most this
// far (rad): a low orbit's approach to the station then has three samples or more, so
// that a pass between two samples shows as a sampled maximum and is refined.
constexpr double kStepAngle = 0.5;
constexpr double kRootTolerance = 0.1;  // s, the estimated error of a horizon crossing
constexpr double kPeakTolerance = 0.5;  // s, the interval a culmination is narrowed to
// The first samples for a culmination lie this share of the pass's duration either side of
// its middle (in the real catalogue the culmination of 19 passes in 20 is within it), and at
// most this many parabolas' vertices follow.
constexpr double kSymmetricSpan = 0.02;
constexpr int kMostVertexSteps = 8;
// A pass between two crossings at most this many coarse steps long rises and falls once.
constexpr double kBriefPass = 3.0;
// The vertices settle when one lies within half the tolerance of the best sample, promising
// no more than this above it (deg: near the top of a pass overhead a fraction of a second
// is a tenth of a degree), from three samples that lie within kParabolaReach times the time
// in which the zenith angle at the best would be swept at the fastest rate among them.
constexpr double kPeakElevationTolerance = 1e-4;
constexpr double kParabolaReach = 0.5;
constexpr double kVisibilityStep = 30.0;  // s between the checks for a visible satellite
constexpr int kMaxRefineSteps = 100;      // bound of every refinement; the interval is then
                                          // far below a second however it ended
constexpr double kSafety = 1.1;           // margin on the bounds of motion and size
constexpr double kSizeMargin = 1.001;     // on the farthest distance, which is exact else
// A sampled maximum this far below the horizon cannot hide a pass between its samples, deg.
constexpr double kPeakSearchFloor = -30.0;
// No orbit whose perigee clears the earth turns faster than about 1.8e-3 rad/s, a coarse
// step of about a minute; only sets with the perigee inside the earth (eccentricity near 1)
// ask for less, and this floor keeps their search finite (and above a rounding step of t).
constexpr double kMinStep = 10.0;  // s
// The station's zenith differs from its direction from the earth's centre by at most
// 0.2 deg (the ellipsoid's flattening); a horizon other than 0 is bounded on a sphere.
constexpr double kZenithTilt = 0.2 * kDegree;
// The sine of the station's angle from the orbit plane up to which the motion of its
// projection on the plane is bounded for a skip along the orbit.
constexpr double kPlanePoleLimit = 0.9;
// Below this the orbit plane hardly swings across the station's sky (an equatorial orbit, a
// station at a pole): its angle from the station is bounded by its rate alone.
constexpr double kPlaneSwingFloor = 1e-6;
// Added to the bound of the motion in the sky, which for an orbit turning exactly with the
// earth would be 0, rad/s (a degree in five hours).
constexpr double kSkyRateFloor = 1e-6;
// An orbit this round spends at least a quarter of its period on the sun's side of the
// earth, where no shadow falls.
constexpr double kRoundOrbit = 0.1;
// A satellite at most this far below the horizon plane at a horizon crossing still counts
// as there for the eye (the crossing is found to a few thousandths of a degree).
constexpr double kCrossingSlack = 0.01;  // deg
// The elevation range of a satellite that never crosses the horizon is sampled over the
// window at the coarse step, at most kRangeStep (a geostationary satellite's daily swing
// then has a sampled maximum and minimum a day), with no more than kMaxRangeSamples.
constexpr double kRangeStep = 3600.0;  // s
constexpr double kMaxRangeSamples = 20000.0;
// Along a pass over a horizon mask the elevation above the mask is sampled so that it cannot
// change sign between two samples (its bound of motion over its distance from 0), with steps
// from kMaskMinStep to kMaskMaxStep: a dip behind the mask splits the pass in two. Dips
// shorter than the least step, and those within it of AOS or LOS, may go unseen.
constexpr double kMaskMinStep = 2.0;    // s
constexpr double kMaskMaxStep = 120.0;  // s

// What the search keeps of one call of the library.
struct Sample {
    UnixTime t = 0.0;
    double el = 0.0;        // deg
    double az = 0.0;        // deg, as the library gives it
    double above = 0.0;     // elevation above the horizon at that azimuth, deg
    double gap = 0.0;       // angle outside the cone of possible visibility, rad
    double offPlane = 0.0;  // sine of the station's angle from the orbit plane
    // The orbit plane's ascending node against the station's meridian, earth-fixed, rad.
    double nodeFromStation = 0.0;
    // The angle, in the orbit plane and forward along the orbit, from the satellite to the
    // station's projection on the plane, 0 to 2 pi.
    double ahead = 0.0;
    double sunDeclination = 0.0;  // the sub-solar point, deg
    double sunLongitude = 0.0;
    bool eclipsed = false;
    bool visible = false;    // the library's flag
    double range = 0.0;      // km
    double rangeRate = 0.0;  // km/s

    PassMoment moment() const {
        return PassMoment{rangeRate, sunDeclination, sunLongitude, eclipsed, visible};
    }
};

struct Crossing {
    Sample at;
    bool rising;
};

// A sampled maximum of the elevation: `top` above `before` and `after`.
struct SampledTop {
    Sample before, top, after;
};

// Bounds that hold for one satellite, one station and one horizon over a search window.
struct MotionBounds {
    double omegaMax = 0.0;     // fastest angular motion of the satellite's direction, rad/s
    double step = 0.0;         // coarse step, s
    double cone = 0.0;         // half-angle of the directions from which it may be seen, rad
    double planeRate = 0.0;    // fastest change of the sine of the angle from the plane, 1/s
    double anomalyRate = 0.0;  // fastest motion of the satellite along its orbit, rad/s
    double planeTurn = 0.0;    // the earth's turn against the orbit plane, rad/s
    double skyRate = 0.0;      // fastest motion of its direction seen from the station, rad/s
    double speed = 0.0;        // fastest motion against the turning earth, km/s
    double period = 0.0;       // s
};

// The fastest the satellite can move against the turning earth, km/s (with the safety
// margin). With v its speed in space, r its distance from the earth's centre, h = r v_t the
// angular momentum and w the earth's turn, |v - w x r|^2 <= v^2 - 2 w h cos(i) + w^2 r^2,
// taken at perigee for v and apogee for r; a high orbit that turns with the earth moves
// slowly in the sky.
double skySpeed(const SatelliteRecord &r, double sizeFactor) {
    double a = r.SemiMajorAxis, e = r.Eccentricity, n = r.MeanMotionPerSecond;
    double apogee = a * (1 + e) * sizeFactor;
    double perigeeSpeed = n * a * sizeFactor * std::sqrt((1 + e) / (1 - e));
    double momentum = n * a * a * std::sqrt(1 - e * e) / sizeFactor;
    double w = kEarthRotation;
    double speed2 =
        perigeeSpeed * perigeeSpeed - 2 * w * momentum * r.CosInclination + w * w * apogee * apogee;
    double drift = (std::abs(r.NodeRate) + std::abs(r.PerigeeRate)) / kSecondsPerDay * apogee;
    return kSafety * (std::sqrt(std::max(speed2, 0.0)) + drift);
}

// The fastest the satellite's direction can move in the station's sky: its speed over its
// least distance from the station (infinite for an orbit that comes nearer the earth's
// centre than the station).
double skyRate(const SatelliteRecord &r, double sizeFactor, double speed) {
    double stationDistance = std::sqrt(r.StationPosition[0] * r.StationPosition[0] +
                                       r.StationPosition[1] * r.StationPosition[1] +
                                       r.StationPosition[2] * r.StationPosition[2]);
    double nearest = r.SemiMajorAxis * (1 - r.Eccentricity) / sizeFactor - stationDistance;
    if (!(nearest > 0)) return std::numeric_limits<double>::infinity();
    return speed / nearest + kSkyRateFloor;
}

MotionBounds motionBounds(const SatelliteRecord &r, const ElementSet &set, UnixTime start,
                          UnixTime end, double lowestHorizon) {
    MotionBounds b;
    // The drag term scales the size by 1 + 2 c T and the rate of the mean anomaly by
    // 1 - 3 c T (T days from the epoch); twice that change bounds the rate here.
    double t0 = (start - epochTime(set)) / kSecondsPerDay;
    double t1 = (end - epochTime(set)) / kSecondsPerDay;
    double c = r.DragCoefficient;
    double sizeFactor = std::max(std::abs(1 + 2 * c * t0), std::abs(1 + 2 * c * t1));
    double motionFactor = std::max(std::abs(1 - 6 * c * t0), std::abs(1 - 6 * c * t1));
    double e = r.Eccentricity;
    // Fastest angular motion: the true anomaly's rate at perigee, the drift of the orbit
    // plane and of perigee, and the earth turning underneath.
    double perigeeRate =
        r.MeanMotionPerSecond * motionFactor * (1 + e) * (1 + e) / std::pow(1 - e * e, 1.5);
    double drift = (std::abs(r.NodeRate) + std::abs(r.PerigeeRate)) / kSecondsPerDay;
    b.omegaMax = kSafety * (perigeeRate + drift + kEarthRotation);
    b.step = kStepAngle / b.omegaMax;
    if (!(b.step >= kMinStep)) b.step = kMinStep;
    b.period = 2 * kPi / r.MeanMotionPerSecond;
    // The orbit's plane turns under the station with the earth, less the node's drift; the
    // sine of the station's angle from it changes no faster than that rate times sin(i).
    b.planeTurn = kSafety * (kEarthRotation + std::abs(r.NodeRate) / kSecondsPerDay);
    b.planeRate = b.planeTurn * std::abs(r.SinInclination);
    b.anomalyRate = kSafety * (perigeeRate + std::abs(r.PerigeeRate) / kSecondsPerDay);

    b.speed = skySpeed(r, sizeFactor);
    b.skyRate = skyRate(r, sizeFactor, b.speed);

    // The satellite is above the horizon plane exactly when its position projected on the
    // station's zenith exceeds the station's own projection; the farther the satellite,
    // the wider the cone of directions in which that holds.
    double stationLevel = r.StationPosition[0] * r.StationUp[0] +
                          r.StationPosition[1] * r.StationUp[1] +
                          r.StationPosition[2] * r.StationUp[2];
    double farthest = kSizeMargin * r.SemiMajorAxis * sizeFactor * (1 + e);
    double h = std::min(lowestHorizon, 90.0) * kDegree;
    double ratio = stationLevel * std::cos(h) / farthest;
    b.cone = ratio >= 1.0 ? 0.0 : std::acos(ratio) - h;
    if (h != 0.0) b.cone += kZenithTilt;
    b.cone = std::max(b.cone, 0.0);
    return b;
}

// How fast the elevation above a mask can change against the motion of the satellite's
// direction, deg per rad: the elevation's own change and the mask's steepest slope times
// the change in azimuth, which below the mask's highest point is at most the motion over
// the cosine of that elevation. 0 for a horizon of one height; infinite for a mask with a
// vertical step.
double maskFactor(const Horizon &horizon) {
    if (horizon.lowest() == horizon.highest()) return 0.0;
    const std::vector<Horizon::Point> &m = horizon.mask;
    double slope = 0.0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const Horizon::Point &a = m[i], &b = m[(i + 1) % m.size()];
        double span = b.azimuth - a.azimuth;
        if (i + 1 == m.size()) span += 360.0;  // across north
        double rise = std::abs(b.elevation - a.elevation);
        if (rise > 0)
            slope =
                std::max(slope, span > 0 ? rise / span : std::numeric_limits<double>::infinity());
    }
    double cosHighest = std::cos(std::min(horizon.highest(), 89.0) * kDegree);
    return (1 + slope / cosHighest) / kDegree;
}

// The search of one satellite from one station over [start, end]: sampling, the passes
// assembled from the crossings found, and the finishing of each pass.
class Scanner {
  public:
    Scanner(const ElementSet &set, const Station &station, const Horizon &horizon, UnixTime start,
            UnixTime end)
        : sat_(set, station), horizon_(horizon), start_(start), end_(end) {
        const SatelliteRecord &r = sat_.record();
        bounds_ = motionBounds(r, set, start, end, horizon.lowest());
        maskFactor_ = maskFactor(horizon);
        // Read field by field: the record is packed, so no pointer into it may be formed.
        for (int i = 0; i < 3; ++i)
            stationUp_[i] = r.StationUp[i];
        stationMeridian_ = std::atan2(stationUp_[1], stationUp_[0]);
        planeSwing_ = r.SinInclination * std::hypot(stationUp_[0], stationUp_[1]);
        planeOffset_ = stationUp_[2] * r.CosInclination;
    }

    PassResult run(std::size_t index, UnixTime from, UnixTime to);

    // Whether a pass of the last run's result was still under way at the start or the
    // end of the search, so that its AOS or LOS is only the search's limit.
    bool cutAtStart() const { return cutAtStart_; }
    bool cutAtEnd() const { return cutAtEnd_; }
    std::size_t calls() const { return sat_.calls(); }

  private:
    Sample sample(UnixTime t);
    UnixTime advance(const Sample &now) const;
    double toPlane(const Sample &now) const;
    double alongOrbit(const Sample &now) const;
    void scan();
    void checkPeak(const Sample &older, const Sample &previous, const Sample &now);
    bool mayHideBetween(const Sample &a, const Sample &b) const;
    std::vector<Pass> assemble(std::size_t index);
    bool finish(Pass &p, PassMoments &m, UnixTime from, UnixTime to);
    bool seenByEye(const Sample &aos, const Sample &tca, const Sample &los);
    bool seenBetween(const Sample &a, const Sample &b, int depth);
    Sample crossing(Sample a, Sample b, const Sample *before = nullptr);
    template <typename Value>
    static UnixTime parabolaRoot(const Sample (&p)[3], Value value, UnixTime from, UnixTime to);
    Sample peak(Sample a, Sample x, Sample b, double sign = 1.0);
    Sample culmination(const Sample &aos, const Sample &los, const SampledTop *sampled);
    double sunUp(const Sample &s) const;
    Sample scanSample(UnixTime t);
    SteadySatellite steadyRange(std::size_t index, UnixTime from, UnixTime to);
    Sample extreme(const std::vector<Sample> &samples, double sign);
    Sample highest(const Sample &aos, const Sample &los);
    void checkDip(const Sample &older, const Sample &previous, const Sample &now);
    bool mayDipBetween(const Sample &a, const Sample &b) const;
    bool findDips(const std::vector<Pass> &passes);
    double maskStep(const Sample &s) const;

    TrackedSatellite sat_;
    const Horizon &horizon_;
    UnixTime start_, end_;
    MotionBounds bounds_;
    double stationUp_[3] = {0, 0, 0};
    // The sine of the station's angle from the orbit plane is |swing sin(x) + offset|, x the
    // node's angle east of the station's meridian, which the earth's turn makes fall.
    double stationMeridian_ = 0.0;  // rad, of the station's zenith
    double planeSwing_ = 0.0;
    double planeOffset_ = 0.0;
    std::vector<Crossing> crossings_;
    std::vector<Sample> peaks_;            // the refined tops of passes that fell between samples
    std::vector<SampledTop> sampledTops_;  // of the passes sampled up
    std::vector<Sample> ends_;             // the AOS and LOS samples of the passes assembled
    bool upAtStart_ = false;
    double maskFactor_ = 0.0;  // see maskFactor(); 0: no mask
    Sample first_;
    bool cutAtStart_ = false;
    bool cutAtEnd_ = false;
};

// Sine of the sun's elevation at the station, from the sub-solar point.
double Scanner::sunUp(const Sample &s) const {
    double dec = s.sunDeclination * kDegree, lon = s.sunLongitude * kDegree;
    return std::cos(dec) * std::cos(lon) * stationUp_[0] +
           std::cos(dec) * std::sin(lon) * stationUp_[1] + std::sin(dec) * stationUp_[2];
}

Sample Scanner::sample(UnixTime t) {
    const SatelliteRecord &r = sat_.at(t);
    Sample s;
    s.t = t;
    s.el = r.Elevation;
    s.az = r.Azimuth;
    s.above = s.el - horizon_.at(s.az);
    s.sunDeclination = r.SunDeclination;
    s.sunLongitude = r.SunLongitude;
    s.eclipsed = r.Eclipsed != 0;
    s.visible = r.Visible != 0;
    s.range = r.Range;
    s.rangeRate = r.RangeRate;
    return s;
}

// A sample of the coarse search, with where the satellite stands against the station's
// sky: off the cone of visibility, and against the orbit's plane.
Sample Scanner::scanSample(UnixTime t) {
    Sample s = sample(t);
    const SatelliteRecord &r = sat_.record();
    double cosAngle = r.CosSubLatitude * r.CosSubLongitude * stationUp_[0] +
                      r.CosSubLatitude * r.SinSubLongitude * stationUp_[1] +
                      r.SinSubLatitude * stationUp_[2];
    s.gap = std::acos(std::clamp(cosAngle, -1.0, 1.0)) - bounds_.cone;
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
    double reach = std::sin(bounds_.cone);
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
        double margin = now.offPlane - std::sin(b.cone);
        if (margin > 0) across = std::max(margin / b.planeRate, toPlane(now));
    }
    // The elevation changes no faster than the direction moves, and the horizon lies
    // between its lowest and highest elevation.
    double toHorizon = now.above > 0 ? now.el - horizon_.highest() : horizon_.lowest() - now.el;
    double inSky = std::max(toHorizon, 0.0) * kDegree / b.skyRate;
    double reach = std::max({direct, across, alongOrbit(now), inSky});
    // Land where the satellite may first come within reach.
    if (reach > b.step) return reach;
    return b.step;
}

// Samples the whole search; every step advances by at least the coarse step, so the loop
// ends after (end - start) / step passes at most.
void Scanner::scan() {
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
        if (t >= end_) break;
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

// Whether the elevation may fall to the horizon between two samples of a satellite that is
// up: it changes no faster than skyRate, and this is its least value between them.
bool Scanner::mayDipBetween(const Sample &a, const Sample &b) const {
    double rate = bounds_.skyRate / kDegree;  // deg/s
    return 0.5 * (a.el + b.el - rate * (b.t - a.t)) <= horizon_.highest();
}

// A sampled lowest elevation of a satellite up at three samples: refined when it may dip
// below the horizon between them, the dip then ending one pass and starting another.
void Scanner::checkDip(const Sample &older, const Sample &previous, const Sample &now) {
    if (!(previous.el <= older.el && previous.el < now.el)) return;
    if (!(older.above > 0 && previous.above > 0 && now.above > 0)) return;
    if (!mayDipBetween(older, previous) && !mayDipBetween(previous, now)) return;
    Sample low = peak(older, previous, now, -1.0);
    if (!(low.el <= previous.el)) low = previous;
    if (!(low.above <= 0)) return;
    crossings_.push_back(Crossing{crossing(older, low, &previous), false});
    crossings_.push_back(Crossing{crossing(low, now, &previous), true});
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

// The culmination of a pass from AOS to LOS with at most one sampled top. The elevation of
// most passes is nearly symmetric about the middle of AOS and LOS and smooth at its top: the
// search takes three samples about that middle, then the vertices of the parabolas through
// the three best, and ends when a vertex falls within the tolerance of the best sample.
// Where the three do not enclose the top, or the vertices do not settle, the bracketing
// search goes on from the best sample known and its neighbours.
Sample Scanner::culmination(const Sample &aos, const Sample &los, const SampledTop *sampled) {
    std::vector<Sample> known{aos, los};
    if (sampled) known.insert(known.end(), {sampled->before, sampled->top, sampled->after});
    double mid = 0.5 * (aos.t + los.t);
    double duration = los.t - aos.t;
    double w = std::min(std::max(kSymmetricSpan * duration, 2 * kPeakTolerance), 0.25 * duration);
    known.insert(known.end(), {sample(mid - w), sample(mid), sample(mid + w)});
    // The top lies between AOS and LOS, and so does every sample the search takes for it.
    std::erase_if(known, [&](const Sample &s) { return !(s.t >= aos.t && s.t <= los.t); });
    std::sort(known.begin(), known.end(),
              [](const Sample &a, const Sample &b) { return a.t < b.t; });
    auto best = std::max_element(known.begin(), known.end(),
                                 [](const Sample &a, const Sample &b) { return a.el < b.el; });
    if (best == known.begin() || best + 1 == known.end()) return *best;
    Sample p0 = *(best - 1), p1 = *best, p2 = *(best + 1);
    // The square of the zenith angle, whose least value is the top: it is smooth even at the
    // top of a pass overhead, where the elevation has a sharp point.
    auto zenith2 = [](const Sample &s) { return (90.0 - s.el) * (90.0 - s.el); };
    for (int i = 0; i < kMostVertexSteps; ++i) {
        // The parabola through the three in Newton's form, and its vertex.
        double g0 = zenith2(p0), g1 = zenith2(p1);
        double a1 = (g1 - g0) / (p1.t - p0.t);
        double a2 = ((zenith2(p2) - g1) / (p2.t - p1.t) - a1) / (p2.t - p0.t);
        if (!(a2 > 0)) break;
        UnixTime u = 0.5 * (p0.t + p1.t) - a1 / (2 * a2);
        double least = g0 + a1 * (u - p0.t) + a2 * (u - p0.t) * (u - p1.t);
        double gain = std::sqrt(g1) - std::sqrt(std::max(least, 0.0));  // deg of elevation
        // How far apart the three may lie for the parabola to hold (kParabolaReach): for a
        // pass nearly overhead, about a second.
        double rate = std::max((p1.el - p0.el) / (p1.t - p0.t), (p1.el - p2.el) / (p2.t - p1.t));
        double reach = std::max(2 * kPeakTolerance, kParabolaReach * (90.0 - p1.el) / rate);
        bool close = std::abs(u - p1.t) <= 0.5 * kPeakTolerance;
        bool narrow = p2.t - p0.t <= reach;
        if (i > 0 && close && narrow && gain <= kPeakElevationTolerance) return p1;
        // A vertex at the best sample from three spread too wide proves nothing: the next
        // sample then narrows the three on the wider side.
        if (close && !narrow) {
            double span = std::max(kPeakTolerance, 0.5 * reach);
            u = p1.t - p0.t > p2.t - p1.t ? p1.t - span : p1.t + span;
        }
        if (!(u > p0.t && u < p2.t)) break;
        Sample v = sample(u);
        if (!std::isfinite(v.el)) break;
        if (v.el >= p1.el) {
            (u < p1.t ? p2 : p0) = p1;
            p1 = v;
        } else {
            (u < p1.t ? p0 : p2) = v;
        }
    }
    Sample top = peak(p0, p1, p2);
    bool inside = top.t >= aos.t && top.t <= los.t;
    return inside && top.el >= p1.el ? top : p1;
}

// The horizon crossing between two samples of opposite sides. The search runs on the
// satellite's height over the horizon's cone (km), which has the sign of the elevation above
// the horizon and near a pass is close to a parabola in time (the cosine of the angle from
// the zenith): each step takes the root of the parabola through the last three samples
// (the first with the sample `before` the two, when there is one), and where that root
// falls outside the bracket, the secant of Illinois' false position. It ends when the last
// step puts the crossing within the tolerance of the estimate.
Sample Scanner::crossing(Sample a, Sample b, const Sample *before) {
    auto height = [](const Sample &s) { return s.range * std::sin(s.above * kDegree); };
    // The last three samples, the latest last; `known` of them are set.
    Sample last[3] = {before ? *before : Sample{}, a, b};
    int known = before && before->t != a.t && before->t != b.t ? 3 : 2;
    int side = 0;
    double ha = height(a), hb = height(b);
    double fa = ha, fb = hb;
    for (int i = 0; i < kMaxRefineSteps && b.t - a.t > kRootTolerance; ++i) {
        UnixTime t = known == 3 ? parabolaRoot(last, height, a.t, b.t) : a.t;
        if (!(t > a.t && t < b.t)) {
            double slope = (fb - fa) / (b.t - a.t);
            t = slope != 0.0 ? b.t - fb / slope : 0.5 * (a.t + b.t);
            if (!(t > a.t && t < b.t)) t = 0.5 * (a.t + b.t);
        }
        Sample s = sample(t);
        double hs = height(s);
        if (!std::isfinite(hs)) break;
        last[0] = last[1];
        last[1] = last[2];
        last[2] = s;
        known = 3;
        // The height's slope on either side of the new point, the lesser of the two (the
        // curve bends, most near the top of a grazing pass); both must go the way of the
        // crossing, or a point near the other end of a short pass may look like it.
        double rising = hb > ha ? 1.0 : -1.0;
        double rate = std::min(rising * (hs - ha) / (s.t - a.t), rising * (hb - hs) / (b.t - s.t));
        if (rate > 0 && std::abs(hs) <= rate * kRootTolerance) return s;
        if ((s.above > 0) == (b.above > 0)) {
            b = s;
            hb = fb = hs;
            if (side == -1) fa *= 0.5;
            side = -1;
        } else {
            a = s;
            ha = fa = hs;
            if (side == 1) fb *= 0.5;
            side = 1;
        }
    }
    return std::abs(a.above) < std::abs(b.above) ? a : b;
}

// The root in (from, to) of the parabola of `value` through three samples, the one nearest
// the last of them; `from` when there is none.
template <typename Value>
UnixTime Scanner::parabolaRoot(const Sample (&p)[3], Value value, UnixTime from, UnixTime to) {
    double t0 = p[0].t, t1 = p[1].t, t2 = p[2].t;
    if (t0 == t1 || t1 == t2 || t0 == t2) return from;
    double v0 = value(p[0]), v1 = value(p[1]), v2 = value(p[2]);
    // v(t) = v2 + c1 (t - t2) + c2 (t - t2)(t - t1); in x = t - t2, c2 x^2 + k x + v2 = 0.
    double c1 = (v2 - v1) / (t2 - t1);
    double c2 = (c1 - (v1 - v0) / (t1 - t0)) / (t2 - t0);
    double k = c1 + c2 * (t2 - t1);
    double x;
    if (c2 == 0.0) {
        if (k == 0.0) return from;
        x = -v2 / k;
    } else {
        double disc = k * k - 4 * c2 * v2;
        if (!(disc >= 0)) return from;
        // The root of smaller size, without the cancellation of the schoolbook formula.
        double q = -0.5 * (k + std::copysign(std::sqrt(disc), k));
        x = q != 0.0 ? v2 / q : 0.0;
    }
    UnixTime t = t2 + x;
    return t > from && t < to ? t : from;
}

// The highest elevation between the samples a and b around x, x the highest of the three
// (Brent's parabolic and golden-section search, started from the parabola through them);
// with `sign` -1 the lowest, x then the lowest of the three.
Sample Scanner::peak(Sample a, Sample x, Sample b, double sign) {
    constexpr double kGolden = 0.3819660112501051;
    // The search climbs `sign` times the elevation, kept in `el` while it runs.
    for (Sample *s : {&a, &x, &b})
        s->el *= sign;
    Sample w = a.el > b.el ? a : b, v = a.el > b.el ? b : a;
    double lo = a.t, hi = b.t;
    double d = 0.0, e = hi - lo;
    const double tol = kPeakTolerance * 0.5;
    for (int i = 0; i < kMaxRefineSteps; ++i) {
        double m = 0.5 * (lo + hi);
        if (std::abs(x.t - m) <= 2 * tol - 0.5 * (hi - lo)) break;
        bool golden = true;
        if (std::abs(e) > tol) {
            // Minimises the negated elevation, as the method is usually written.
            double r = (x.t - w.t) * (v.el - x.el);
            double q = (x.t - v.t) * (w.el - x.el);
            double p = (x.t - v.t) * q - (x.t - w.t) * r;
            q = 2 * (q - r);
            if (q > 0) p = -p;
            q = std::abs(q);
            double eOld = e;
            e = d;
            if (std::abs(p) < std::abs(0.5 * q * eOld) && p > q * (lo - x.t) &&
                p < q * (hi - x.t)) {
                d = p / q;
                double u = x.t + d;
                if (u - lo < 2 * tol || hi - u < 2 * tol) d = x.t < m ? tol : -tol;
                golden = false;
            }
        }
        if (golden) {
            e = (x.t < m ? hi : lo) - x.t;
            d = kGolden * e;
        }
        Sample u = sample(std::abs(d) >= tol ? x.t + d : x.t + (d > 0 ? tol : -tol));
        u.el *= sign;
        if (!std::isfinite(u.el)) break;
        if (u.el >= x.el) {
            (u.t < x.t ? hi : lo) = x.t;
            v = w, w = x, x = u;
        } else {
            (u.t < x.t ? lo : hi) = u.t;
            if (u.el >= w.el || w.t == x.t) {
                v = w, w = u;
            } else if (u.el >= v.el || v.t == x.t || v.t == w.t) {
                v = u;
            }
        }
    }
    x.el *= sign;
    return x;
}

// Visible at some instant between two samples that are not: where the station's sky may be
// dark and the satellite may be lit, the interval is halved down to kVisibilityStep.
bool Scanner::seenBetween(const Sample &a, const Sample &b, int depth) {
    if (b.t - a.t <= kVisibilityStep || depth >= kMaxRefineSteps) return false;
    // The sun's elevation sine changes no faster than the earth turns.
    double darkest = 0.5 * (sunUp(a) + sunUp(b) - kSafety * kEarthRotation * (b.t - a.t));
    if (darkest >= kTwilightLimit) return false;
    // The shadow of a round orbit cannot be left and entered again in less than the time
    // it spends on the sun's side of the earth, at least a quarter of its period.
    bool round = sat_.record().Eccentricity < kRoundOrbit;
    if (round && a.eclipsed && b.eclipsed && b.t - a.t < bounds_.period / 4) return false;
    Sample mid = sample(0.5 * (a.t + b.t));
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

// The step along a pass over a mask at which the elevation above it cannot change sign.
double Scanner::maskStep(const Sample &s) const {
    // In a step dt the satellite comes no nearer than range - speed dt, so its direction
    // turns by at most speed dt / (range - speed dt) rad; a distance d is then not covered
    // at `factor` deg per rad while dt <= d range / (speed (d + factor)).
    auto within = [&](double d, double factor) {
        return d * s.range / (bounds_.speed * (d + factor));
    };
    // Above the mask's highest point or below its lowest only the elevation counts (and
    // there the azimuth may move faster than below).
    double step = within(std::abs(s.above), maskFactor_);
    if (s.el > horizon_.highest()) step = within(s.el - horizon_.highest(), 1 / kDegree);
    if (s.el < horizon_.lowest()) step = within(horizon_.lowest() - s.el, 1 / kDegree);
    if (!std::isfinite(step)) step = 0.0;
    return std::clamp(step, kMaskMinStep, kMaskMaxStep);
}

// Over a mask: the times a pass dips behind it between AOS and LOS, added as crossings.
// True when there was one.
bool Scanner::findDips(const std::vector<Pass> &passes) {
    if (maskFactor_ == 0.0) return false;
    bool found = false;
    for (const Pass &p : passes) {
        UnixTime last = p.los - kMaskMinStep;
        Sample previous = sample(std::min(p.aos + kMaskMinStep, last));
        for (UnixTime t = previous.t; t < last;) {
            t = std::min(t + maskStep(previous), last);
            Sample now = sample(t);
            if (!std::isfinite(now.above)) break;
            if ((previous.above > 0) != (now.above > 0)) {
                crossings_.push_back(Crossing{crossing(previous, now), now.above > 0});
                found = true;
            }
            previous = now;
        }
    }
    return found;
}

// A satellite without a crossing: on its side of the horizon, with the elevation range over
// the window. Samples at the coarse step, at which every approach to the station and every
// retreat from it shows as a sampled maximum or minimum; the sampled extremes that may hold
// the highest or the lowest elevation are then refined (see extreme()).
SteadySatellite Scanner::steadyRange(std::size_t index, UnixTime from, UnixTime to) {
    from = std::max(from, start_);
    to = std::max(std::min(to, end_), from);
    double step = std::max(std::min(bounds_.step, kRangeStep), (to - from) / kMaxRangeSamples);
    std::vector<Sample> samples;
    for (double k = 0;; ++k) {
        UnixTime t = std::min(from + k * step, to);
        samples.push_back(sample(t));
        if (t >= to) break;
    }
    SteadySatellite s{index, 0, upAtStart_, extreme(samples, -1.0).el, extreme(samples, 1.0).el};
    return s;
}

// The highest elevation (`sign` 1) or the lowest (-1) of samples in time order. The window's
// ends count as they are; a sampled extreme inside is refined when it may beat the best
// found: near a smooth extreme sampled on both sides the true one lies beyond the middle
// sample by less than a quarter of the drop to the farther neighbour (a parabola), and
// four times that is allowed for. The extremes are tried best first, so that the search
// ends as soon as none of those left can beat it.
Sample Scanner::extreme(const std::vector<Sample> &samples, double sign) {
    struct Candidate {
        std::size_t at;
        double reach;  // the most it may give, as sign * elevation
    };
    std::vector<Candidate> inside;
    auto better = [&](const Sample &a, const Sample &b) { return sign * a.el > sign * b.el; };
    Sample best = better(samples.back(), samples.front()) ? samples.back() : samples.front();
    for (std::size_t i = 1; i + 1 < samples.size(); ++i) {
        double before = sign * samples[i - 1].el, here = sign * samples[i].el,
               after = sign * samples[i + 1].el;
        if (better(samples[i], best)) best = samples[i];
        if (!(here >= before && here > after)) continue;
        inside.push_back(Candidate{i, here + 4 * (here - std::min(before, after))});
    }
    std::sort(inside.begin(), inside.end(),
              [](const Candidate &a, const Candidate &b) { return a.reach > b.reach; });
    for (const Candidate &c : inside) {
        if (!(c.reach > sign * best.el)) break;
        Sample top = peak(samples[c.at - 1], samples[c.at], samples[c.at + 1], sign);
        if (std::isfinite(top.el) && better(top, best)) best = top;
    }
    return best;
}

// The culmination of a pass from AOS to LOS of any length: sampled at the coarse step (at
// least four samples between), at which every rise and fall of the elevation shows, and the
// sampled tops that may be the highest refined.
Sample Scanner::highest(const Sample &aos, const Sample &los) {
    double duration = los.t - aos.t;
    double step = std::min(bounds_.step, duration / 5);
    step = std::max(step, duration / kMaxRangeSamples);
    std::vector<Sample> samples{aos};
    for (double k = 1; aos.t + k * step < los.t; ++k)
        samples.push_back(sample(aos.t + k * step));
    samples.push_back(los);
    return extreme(samples, 1.0);
}

// The passes from the crossings in time order, the first open when the search began up.
std::vector<Pass> Scanner::assemble(std::size_t index) {
    std::sort(crossings_.begin(), crossings_.end(),
              [](const Crossing &a, const Crossing &b) { return a.at.t < b.at.t; });
    std::vector<Pass> passes;
    ends_.clear();
    bool open = upAtStart_;
    Pass current;
    current.satellite = index;
    current.aos = start_;
    current.risesBeforeWindow = true;
    Sample aos = first_;
    for (const Crossing &c : crossings_) {
        if (c.rising && !open) {
            current = Pass{};
            current.satellite = index;
            current.aos = c.at.t;
            aos = c.at;
            open = true;
        } else if (!c.rising && open) {
            current.los = c.at.t;
            passes.push_back(current);
            ends_.push_back(aos);
            ends_.push_back(c.at);
            open = false;
        }
    }
    if (open) {
        current.los = end_;
        current.setsAfterWindow = true;
        passes.push_back(current);
        ends_.push_back(aos);
        ends_.push_back(sample(end_));
    }
    return passes;
}

// TCA, azimuths and visibility of the pass with the given ends; false when the pass
// lies outside the window.
bool Scanner::finish(Pass &p, PassMoments &m, UnixTime from, UnixTime to) {
    if (p.los < from || p.aos > to) return false;
    std::size_t k = 0;
    while (ends_[k].t != p.aos)
        k += 2;
    const Sample &aos = ends_[k], &los = ends_[k + 1];
    Sample top;
    top.el = -90.0;
    for (const Sample &s : peaks_) {
        if (s.t >= p.aos && s.t <= p.los && s.el > top.el) top = s;
    }
    std::vector<const SampledTop *> sampled;
    for (const SampledTop &s : sampledTops_) {
        if (s.after.t > p.aos && s.before.t < p.los) sampled.push_back(&s);
    }
    // A pass of a few coarse steps between two crossings rises and falls once; a longer
    // one may rise and fall several times while up, and so may a part of a pass cut by the
    // window or by a dip.
    bool crossed = aos.t != start_ && los.t != end_;
    bool brief = p.los - p.aos <= kBriefPass * bounds_.step;
    if (top.el <= -90.0 && sampled.size() <= 1 && crossed && brief) {
        top = culmination(aos, los, sampled.empty() ? nullptr : sampled.front());
    } else if (top.el <= -90.0) {
        top = highest(aos, los);
    }
    // A part of a pass cut by a dip behind a mask may be highest at an end.
    for (const Sample *end : {&aos, &los}) {
        if (end->el > top.el) top = *end;
    }
    p.tca = top.t;
    p.maxElevation = top.el;
    p.risesBeforeWindow = p.risesBeforeWindow || p.aos < from;
    p.setsAfterWindow = p.setsAfterWindow || p.los > to;
    p.aosAzimuth = foldAzimuth(aos.az);
    p.losAzimuth = foldAzimuth(los.az);
    p.tcaAzimuth = foldAzimuth(top.az);
    p.visible = seenByEye(aos, top, los);
    m = PassMoments{aos.moment(), top.moment(), los.moment()};
    cutAtStart_ = cutAtStart_ || p.aos == start_;
    cutAtEnd_ = cutAtEnd_ || p.los == end_;
    return true;
}

PassResult Scanner::run(std::size_t index, UnixTime from, UnixTime to) {
    scan();
    PassResult result;
    if (crossings_.empty()) {
        result.steady.push_back(steadyRange(index, from, to));
        return result;
    }
    std::vector<Pass> passes = assemble(index);
    if (findDips(passes)) passes = assemble(index);
    for (Pass &p : passes) {
        PassMoments m;
        if (!finish(p, m, from, to)) continue;
        result.passes.push_back(p);
        result.moments.push_back(m);
    }
    return result;
}

// How far back and ahead of the window the search starts: enough for the whole of a pass
// cut by the window, for all but the longest passes.
UnixTime lookAround(const ElementSet &set) {
    double period = kSecondsPerDay / set.meanMotion;
    return std::clamp(period, 7200.0, kSecondsPerDay);
}

// The farthest the search looks back or ahead for the ends of a pass cut by the window
// (a slowly drifting or very high orbit can stay up for weeks).
constexpr UnixTime kMaxLookAround = 64 * kSecondsPerDay;

}  // namespace

double foldAzimuth(double azimuth) {
    double a = std::fmod(azimuth, 360.0);
    if (a < 0) a += 360.0;
    return a >= 360.0 ? 0.0 : a;
}

double Horizon::at(double azimuthDeg) const {
    if (mask.empty()) return 0.0;
    if (mask.size() == 1) return mask.front().elevation;
    double a = foldAzimuth(azimuthDeg);
    auto after = std::upper_bound(mask.begin(), mask.end(), a,
                                  [](double x, const Point &p) { return x < p.azimuth; });
    // Between the last point and the first, the segment runs across north.
    const Point &hi = after == mask.end() ? mask.front() : *after;
    const Point &lo = after == mask.begin() ? mask.back() : *(after - 1);
    double span = hi.azimuth - lo.azimuth;
    double into = a - lo.azimuth;
    if (span <= 0) span += 360.0;
    if (into < 0) into += 360.0;
    return lo.elevation + (hi.elevation - lo.elevation) * (into / span);
}

double Horizon::lowest() const {
    double low = mask.empty() ? 0.0 : mask.front().elevation;
    for (const Point &p : mask)
        low = std::min(low, p.elevation);
    return low;
}

double Horizon::highest() const {
    double high = mask.empty() ? 0.0 : mask.front().elevation;
    for (const Point &p : mask)
        high = std::max(high, p.elevation);
    return high;
}

Horizon Horizon::sorted(std::vector<Point> points) {
    for (Point &p : points)
        p.azimuth = foldAzimuth(p.azimuth);
    std::stable_sort(points.begin(), points.end(),
                     [](const Point &a, const Point &b) { return a.azimuth < b.azimuth; });
    return Horizon{std::move(points)};
}

unsigned usableProcessors() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        int n = CPU_COUNT(&cpus);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

PassResult findSatellitePasses(const ElementSet &set, std::size_t index, const Station &station,
                               UnixTime from, UnixTime to, const Horizon &horizon) {
    // A pass still under way at an end of the search is searched again with that end
    // four times farther out, until both its ends are in (at most five more searches).
    UnixTime before = lookAround(set), after = before;
    std::size_t calls = 0;
    for (;;) {
        UnixTime start = std::max(from - before, kFirstUsableTime);
        UnixTime end = std::min(to + after, kLastUsableTime);
        Scanner scanner(set, station, horizon, start, end);
        PassResult result = scanner.run(index, from, to);
        calls += scanner.calls();
        bool earlier = scanner.cutAtStart() && start > kFirstUsableTime && before < kMaxLookAround;
        bool later = scanner.cutAtEnd() && end < kLastUsableTime && after < kMaxLookAround;
        if (!earlier && !later) {
            result.propagations = calls;
            return result;
        }
        if (earlier) before = std::min(4 * before, kMaxLookAround);
        if (later) after = std::min(4 * after, kMaxLookAround);
    }
}

namespace {

// The most results of (set, station) pairs that wait, complete, to be handed over.
constexpr std::size_t kMostWaiting = 256;

// One search over every (set, station) pair, shared out by pairs over threads. Results are
// handed to `deliver` in the order of the pairs, each as soon as those before it are done,
// or kept for the end, merged and sorted by AOS.
class SharedSearch {
  public:
    SharedSearch(const std::vector<ElementSet> &sets, const std::vector<Station> &stations,
                 const PassSearch &search)
        : sets_(sets),
          stations_(stations),
          search_(search),
          total_(sets.size() * stations.size()),
          each_(total_),
          ready_(total_, 0) {}

    PassResult run();

  private:
    void startWorkers(std::vector<std::thread> &pool, unsigned threads);
    void superviseWorkers();
    void work(std::size_t worker);
    void workAlone();
    bool take(std::size_t &i);
    void giveBack(std::size_t i);
    void searchOne(std::size_t i);
    void handOver();
    void report();
    void waitForRoom();

    const std::vector<ElementSet> &sets_;
    const std::vector<Station> &stations_;
    const PassSearch &search_;
    const std::size_t total_;
    std::vector<PassResult> each_;
    std::vector<char> ready_;  // by pair, under mutex_
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable room_;  // for the workers: fewer results wait to be handed over
    std::size_t done_ = 0;          // under mutex_
    std::size_t running_ = 0;       // threads still searching, under mutex_
    std::size_t handedOver_ = 0;    // under mutex_
    std::exception_ptr failure_;    // the first, under mutex_
    // The workers wait at the gate until all are started; those numbered `working_` or more
    // are let go there without searching. Under mutex_.
    std::condition_variable gate_;
    bool open_ = false;
    std::size_t working_ = 0;
    // Pairs whose worker ran out of memory, for the others (room for one a worker: a worker
    // stops after giving one back). Under mutex_.
    std::vector<std::size_t> givenBack_;
    PassResult all_;
};

void SharedSearch::searchOne(std::size_t i) {
    std::size_t set = i / stations_.size(), station = i % stations_.size();
    PassResult r = findSatellitePasses(sets_[set], set, stations_[station], search_.from,
                                       search_.to, search_.horizon);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < r.passes.size(); ++k) {
        if (!(r.passes[k].maxElevation >= search_.minElevation)) continue;
        r.passes[kept] = r.passes[k];
        r.moments[kept++] = r.moments[k];
    }
    r.passes.resize(kept);
    r.moments.resize(kept);
    for (Pass &p : r.passes)
        p.station = station;
    for (SteadySatellite &s : r.steady)
        s.station = station;
    if (search_.prepare) search_.prepare(r);
    std::lock_guard lock(mutex_);
    each_[i] = std::move(r);
    ready_[i] = 1;
    ++done_;
    changed_.notify_one();
}

// The next pair to search, a given-back one first; false when none is left.
bool SharedSearch::take(std::size_t &i) {
    {
        std::lock_guard lock(mutex_);
        if (!givenBack_.empty()) {
            i = givenBack_.back();
            givenBack_.pop_back();
            return true;
        }
    }
    i = next_.fetch_add(1);
    return i < total_;
}

// Within the room reserved, so it allocates nothing.
void SharedSearch::giveBack(std::size_t i) {
    std::lock_guard lock(mutex_);
    givenBack_.push_back(i);
    room_.notify_all();
}

// A worker: takes pairs until none is left or one of them failed. A worker that runs out of
// memory (a memory limit that the threads' stacks have used up) gives its pair back to the
// others and stops; any other failure is kept for the calling thread and stops them all.
void SharedSearch::work(std::size_t worker) {
    {
        std::unique_lock lock(mutex_);
        gate_.wait(lock, [&] { return open_; });
        if (worker >= working_) return;
    }
    std::size_t i = total_;
    try {
        while (take(i)) {
            searchOne(i);
            i = total_;
            waitForRoom();
        }
    } catch (const std::bad_alloc &) {
        if (i < total_) giveBack(i);
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        next_ = total_;
        room_.notify_all();
    }
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_one();
}

// On the calling thread, with no worker left: the pairs not yet searched, reporting after
// each. A failure here, out of memory included, is the search's.
void SharedSearch::workAlone() {
    for (std::size_t i; take(i);) {
        searchOne(i);
        report();
    }
}

// On the calling thread: the results now complete in order, to `deliver` or kept.
void SharedSearch::handOver() {
    std::vector<PassResult> out;
    {
        std::lock_guard lock(mutex_);
        for (; handedOver_ < total_ && ready_[handedOver_]; ++handedOver_)
            out.push_back(std::move(each_[handedOver_]));
    }
    room_.notify_all();
    for (PassResult &r : out) {
        all_.propagations += r.propagations;
        if (search_.deliver) {
            search_.deliver(std::move(r));
            continue;
        }
        all_.passes.insert(all_.passes.end(), r.passes.begin(), r.passes.end());
        all_.steady.insert(all_.steady.end(), r.steady.begin(), r.steady.end());
    }
}

// A worker waits while many results wait to be handed over, so that memory holds no more
// than kMostWaiting pairs' passes however slowly the calling thread takes them. The pair the
// handing over waits for is never held up: it is being searched by a worker that has not
// finished it, and a worker waits only between pairs.
void SharedSearch::waitForRoom() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
        return done_ - handedOver_ < kMostWaiting || failure_ || !givenBack_.empty();
    });
}

void SharedSearch::report() {
    handOver();
    if (!search_.progress) return;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = done_;
    }
    search_.progress(count, total_);
}

// Starts up to `threads` workers, held at the gate until all are started. Where the system
// refuses one (a memory limit), the search must not be left with stacks that fill the address
// space and no memory to search in: half of those started are let go again at once.
void SharedSearch::startWorkers(std::vector<std::thread> &pool, unsigned threads) {
    bool refused = false;
    try {
        pool.reserve(threads);
        givenBack_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) {
            pool.emplace_back(&SharedSearch::work, this, i);
        }
    } catch (const std::system_error &) {
        refused = true;
    } catch (const std::bad_alloc &) {
        refused = true;
    }
    std::size_t keep = refused ? pool.size() / 2 : pool.size();
    {
        std::lock_guard lock(mutex_);
        working_ = keep;
        running_ = keep;
        open_ = true;
    }
    gate_.notify_all();
    for (std::size_t i = keep; i < pool.size(); ++i)
        pool[i].join();
    pool.resize(keep);
}

// On the calling thread while workers search: hands results over as they complete. Should
// that fail (out of memory), the workers are stopped and the failure kept.
void SharedSearch::superviseWorkers() {
    std::unique_lock lock(mutex_);
    try {
        while (running_ > 0) {
            changed_.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();  // reporting must not hold up the searching threads
            report();
            lock.lock();
        }
    } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        if (!failure_) failure_ = std::current_exception();
        next_ = total_;
        room_.notify_all();
        changed_.wait(lock, [&] { return running_ == 0; });
    }
}

// Starts up to the threads asked for; where the system refuses a thread, or a worker runs out
// of memory, the search goes on with those it has, and on the calling thread alone at the end
// for what they left.
PassResult SharedSearch::run() {
    unsigned threads = searchThreads(search_.threads);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, total_));
    std::vector<std::thread> pool;
    if (threads > 1) startWorkers(pool, threads);
    superviseWorkers();
    for (std::thread &t : pool)
        t.join();
    if (failure_) std::rethrow_exception(failure_);
    workAlone();
    report();
    std::sort(all_.passes.begin(), all_.passes.end(), [](const Pass &a, const Pass &b) {
        if (a.aos != b.aos) return a.aos < b.aos;
        return a.satellite != b.satellite ? a.satellite < b.satellite : a.station < b.station;
    });
    return std::move(all_);
}

}  // namespace

unsigned searchThreads(unsigned asked) {
    unsigned n = asked ? asked : usableProcessors();
    return std::clamp(n, 1u, kMaxSearchThreads);
}

PassResult findPasses(const std::vector<ElementSet> &sets, const std::vector<Station> &stations,
                      const PassSearch &search) {
    return SharedSearch(sets, stations, search).run();
}

PassResult findPasses(const std::vector<ElementSet> &sets, const Station &station,
                      const PassSearch &search) {
    return findPasses(sets, std::vector<Station>{station}, search);
}

std::vector<SkyPoint> passTrack(const ElementSet &set, const Station &station, const Pass &pass,
                                double step) {
    TrackedSatellite sat(set, station);
    std::vector<SkyPoint> points;
    auto add = [&](UnixTime t) {
        const SatelliteRecord &r = sat.at(t);
        double elevation = r.Elevation;  // a copy: the record is packed
        points.push_back(SkyPoint{t, foldAzimuth(r.Azimuth), std::max(elevation, 0.0)});
    };
    int count = static_cast<int>(std::ceil(pass.duration() / step));
    count = std::clamp(count, 1, 2000);
    for (int i = 0; i <= count; ++i)
        add(pass.aos + pass.duration() * i / count);
    return points;
}

}  // namespace gstation
