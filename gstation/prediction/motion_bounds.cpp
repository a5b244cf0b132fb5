// The bounds of a satellite's motion that size the pass search's steps and skips: its
// fastest turn seen from the earth's centre, its fastest motion along the orbit and in the
// station's sky, the swing of its orbit plane, and the cone of directions from which the
// station may see it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "elements/orbit_model.h"
#include "prediction/pass_scanner.h"

namespace gstation::pass_search {

namespace {

// The coarse step lets the satellite's direction from the earth's centre turn at most this
// far (rad): a low orbit's approach to the station then has three samples or more, so
// that a pass between two samples shows as a sampled maximum and is refined.
constexpr double kStepAngle = 0.5;
constexpr double kSizeMargin = 1.001;  // on the farthest distance, which is exact else
// No orbit whose perigee clears the earth turns faster than about 1.8e-3 rad/s, a coarse
// step of about a minute; only sets with the perigee inside the earth (eccentricity near 1)
// ask for less, and this floor keeps their search finite (and above a rounding step of t).
constexpr double kMinStep = 10.0;  // s
// The station's zenith differs from its direction from the earth's centre by at most
// 0.2 deg (the ellipsoid's flattening); a horizon other than 0 is bounded on a sphere.
constexpr double kZenithTilt = 0.2 * kDegree;
// Added to the bound of the motion in the sky, which for an orbit turning exactly with the
// earth would be 0, rad/s (a degree in five hours).
constexpr double kSkyRateFloor = 1e-6;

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

}  // namespace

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
    b.sinCone = std::sin(b.cone);
    return b;
}

}  // namespace gstation::pass_search
