// The station's horizon in the pass search: the horizon by azimuth, and along a pass over a
// mask the dips behind it that split the pass in two, looked for only where the path between
// the samples (near the chord between them) is not shown to stay above the mask.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "elements/orbit_model.h"
#include "prediction/pass_scanner.h"

namespace gstation {

double foldAzimuth(double azimuth) {
    // The same as below, without the division, for the azimuths of the library and of atan2.
    if (azimuth >= 0.0 && azimuth < 360.0) return azimuth;
    if (azimuth >= -360.0 && azimuth < 0.0) {
        double a = azimuth + 360.0;
        return a >= 360.0 ? 0.0 : a;
    }
    double a = std::fmod(azimuth, 360.0);
    if (a < 0) a += 360.0;
    return a >= 360.0 ? 0.0 : a;
}

namespace {

// The horizon at an azimuth already folded into [0, 360), of a mask of two points or more.
double maskAt(const std::vector<Horizon::Point> &mask, double a) {
    auto after = std::upper_bound(mask.begin(), mask.end(), a,
                                  [](double x, const Horizon::Point &p) { return x < p.azimuth; });
    // Between the last point and the first, the segment runs across north.
    const Horizon::Point &hi = after == mask.end() ? mask.front() : *after;
    const Horizon::Point &lo = after == mask.begin() ? mask.back() : *(after - 1);
    double span = hi.azimuth - lo.azimuth;
    double into = a - lo.azimuth;
    if (span <= 0) span += 360.0;
    if (into < 0) into += 360.0;
    return lo.elevation + (hi.elevation - lo.elevation) * (into / span);
}

}  // namespace

double Horizon::at(double azimuthDeg) const {
    if (mask.empty()) return 0.0;
    if (mask.size() == 1) return mask.front().elevation;
    return maskAt(mask, foldAzimuth(azimuthDeg));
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

namespace pass_search {
namespace {

// Along a pass over a horizon mask, and between the passes near it, the satellite is shown
// to stay on its side of the mask between the samples the search has (by the bounds of its
// motion, then by the chord between two samples), and where that fails the stretch is halved
// with a new sample; a sample on the other side brackets a crossing. The halving ends where
// a stretch on the other side left unseen would be shorter than kMaskMinStep: such dips and
// brief stretches may go unseen. The proofs leave out kEdgeMargin beside a crossing, where
// the satellite is on the mask.
constexpr double kMaskMinStep = 2.0;    // s
constexpr double kEdgeMargin = 1.8;     // s
constexpr int kMostHalvings = 48;       // the deepest halving of one stretch
constexpr int kFirstPieces = 4;         // the pieces a chord is first cut into when it fails
constexpr int kMostPieces = 24;         // pieces of one chord halved
constexpr double kLeastPiece = 0.3;     // s: a piece this short that fails asks for a sample
constexpr double kStepRounding = 1e-9;  // of a coarse step, in the difference of its times
// The pull moves the path off the chord from a to b by at most pull (t - a)(b - t) / 2 times
// its distance from the earth's centre, pull (b - a)^2 / 8 at the middle: longer chords are
// cut, so that this stays at a tenth.
constexpr double kMostLift = 0.8;  // the most of pull (b - a)^2
// kepvec ends Kepler's iteration once a correction is below 1e-5 rad and keeps the anomaly
// from before it: a sample's position may be off the smooth ellipse by twice that angle
// times the size.
constexpr double kKeplerError = 2e-5;    // rad
constexpr double kRoundingError = 1e-6;  // km, of a position made from azimuth, elevation, range
constexpr double kMostChordEccentricity = 0.9;
constexpr double kNearZenithShare = 0.999;  // of a right angle, above which any azimuth counts
// Below this turn in azimuth (rad) its tangent stands for it: within 0.03% of it, and larger.
constexpr double kSmallTurn = 0.03;

Enu enuOf(const Sample &s) {
    double el = s.el * kDegree, az = s.az * kDegree;
    return {s.range * std::cos(el) * std::sin(az), s.range * std::cos(el) * std::cos(az),
            s.range * std::sin(el)};
}

Enu between(const Enu &p, const Enu &q, double f) {
    return {p.e + f * (q.e - p.e), p.n + f * (q.n - p.n), p.u + f * (q.u - p.u)};
}

double dot(const Enu &p, const Enu &q) {
    return p.e * q.e + p.n * q.n + p.u * q.u;
}

// The highest elevation (`side` 1) or the lowest (-1) of the horizon over the azimuths from
// `from` to from + sweep (deg): the mask is straight between its points, so it is at an end
// or at a point.
double highestOver(const Horizon &h, double from, double sweep, double side = 1.0) {
    if (!(sweep < 360.0) || h.mask.size() <= 1) return side > 0 ? h.highest() : h.lowest();
    auto pick = [&](double x, double y) { return side > 0 ? std::max(x, y) : std::min(x, y); };
    double a = foldAzimuth(from), b = a + sweep;
    double top = pick(maskAt(h.mask, a), maskAt(h.mask, b < 360.0 ? b : foldAzimuth(b)));
    auto take = [&](double lo, double hi) {
        auto it = std::lower_bound(h.mask.begin(), h.mask.end(), lo,
                                   [](const Horizon::Point &p, double x) { return p.azimuth < x; });
        for (; it != h.mask.end() && it->azimuth <= hi; ++it)
            top = pick(top, it->elevation);
    };
    take(a, std::min(b, 360.0));
    if (b > 360.0) take(0.0, b - 360.0);
    return top;
}

}  // namespace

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

// The model moves the satellite on an ellipse of size A = a (1 + 2 c T), at a mean anomaly
// whose rate is n (1 - 3 c T), in a plane whose node and perigee turn at their rates times
// 1 - 7 c T, seen from the turning earth (T days from the epoch). The ellipse traced by
// Kepler's equation is pulled towards its focus by n^2 A^3 / r^2 exactly; the rest of the
// acceleration comes from the turning frame (Coriolis, centrifugal), the changing size and
// rate, and is small beside it.
ChordBounds chordBounds(const SatelliteRecord &r, const ElementSet &set, UnixTime start,
                        UnixTime end) {
    ChordBounds b;
    double e = r.Eccentricity, c = r.DragCoefficient;
    if (!(e >= 0.0 && e < kMostChordEccentricity)) return b;
    double t0 = (start - epochTime(set)) / kSecondsPerDay;
    double t1 = (end - epochTime(set)) / kSecondsPerDay;
    // Each factor is linear in T, so at its extremes at the ends of the window.
    double sizeLow = std::min(1 + 2 * c * t0, 1 + 2 * c * t1);
    double sizeHigh = std::max(1 + 2 * c * t0, 1 + 2 * c * t1);
    double motion = std::max(std::abs(1 - 3 * c * t0), std::abs(1 - 3 * c * t1));
    double turning = std::max(std::abs(1 - 7 * c * t0), std::abs(1 - 7 * c * t1));
    if (!(sizeLow > 0)) return b;
    double a = r.SemiMajorAxis, n = r.MeanMotionPerSecond;
    double nearest = a * sizeLow * (1 - e), farthest = a * sizeHigh * (1 + e);
    double rate = n * motion, size = a * sizeHigh;
    double pull = rate * rate * size * size * size / (nearest * nearest);  // km/s^2
    // The speed at perigee is n A sqrt((1 + e) / (1 - e)); the size grows at 2 c a a day.
    double spread = std::sqrt((1 + e) / (1 - e));
    double growth = 2 * std::abs(c) * a / kSecondsPerDay;
    double speed = growth * (1 + e) + size * spread * rate;
    double node = std::abs(r.NodeRate) * turning / kSecondsPerDay;
    double perigee = std::abs(r.PerigeeRate) * turning / kSecondsPerDay;
    double turn = kEarthRotation + node + perigee;  // rad/s
    double turnChange = (std::abs(r.NodeRate) + std::abs(r.PerigeeRate)) * 7 * std::abs(c) /
                            (kSecondsPerDay * kSecondsPerDay) +
                        perigee * (kEarthRotation + node);
    double anomalyChange = 3 * n * std::abs(c) / kSecondsPerDay;  // rad/s^2
    double rest = 2 * turn * speed + (turn * turn + turnChange) * farthest +
                  size * spread * anomalyChange + 2 * growth * spread * rate;
    b.pull = kSafety * pull / nearest;
    b.rest = kSafety * rest;
    b.whole = kSafety * (pull + rest);
    b.slack = kSafety * size * kKeplerError + kRoundingError;
    double up = 0.0, far2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        up += r.StationPosition[i] * r.StationUp[i];
        far2 += r.StationPosition[i] * r.StationPosition[i];
    }
    b.stationUp = up;
    b.stationAside = std::sqrt(std::max(far2 - up * up, 0.0)) * kSafety;
    b.usable = std::isfinite(b.pull) && std::isfinite(b.whole) && std::isfinite(b.slack) &&
               b.pull > 0 && up > 0;
    return b;
}

// Whether the elevation may fall to the horizon between two samples of a satellite that is
// up: it changes no faster than skyRate, and this is its least value between them.
bool Scanner::mayDipBetween(const Sample &a, const Sample &b) const {
    double rate = bounds_.skyRate / kDegree;  // deg/s
    return 0.5 * (a.el + b.el - rate * (b.t - a.t)) <= horizonHighest_;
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

// How long before and after a sample above a mask the satellite stays above it: above the
// mask's highest point only the elevation counts (and there the azimuth may move faster than
// below), under it the elevation above the mask.
double Scanner::aboveFor(const Sample &s) const {
    double t = s.el > horizonHighest_ ? turnTime(s, s.el - horizonHighest_, 1 / kDegree)
                                      : turnTime(s, s.above, maskFactor_);
    return std::isfinite(t) && t > 0 ? t : 0.0;
}

// The time over which the direction of the satellite at the sample s cannot move so far that
// a quantity changing at `factor` deg per rad of that motion covers d deg, before or after s:
// in a time dt the satellite comes no nearer than range - speed dt, so its direction turns by
// at most speed dt / (range - speed dt) rad, which stays below d / factor while
// dt <= d range / (speed (d + factor)).
double Scanner::turnTime(const Sample &s, double d, double factor) const {
    return d * s.range / (bounds_.speed * (d + factor));
}

// How long before and after a sample below a mask the satellite stays below it: it must
// first rise to the mask's lowest elevation, and the elevation above the mask must first
// reach 0 (that changes at most at maskFactor while the satellite is below the mask's
// highest elevation, which it is until it first comes above the mask).
double Scanner::belowFor(const Sample &s) const {
    double toMask = turnTime(s, -s.above, maskFactor_);
    double toLowest = s.el < horizonLowest_ ? turnTime(s, horizonLowest_ - s.el, 1 / kDegree) : 0.0;
    double t = std::max(toMask, toLowest);
    return std::isfinite(t) && t > 0 ? t : 0.0;
}

// Whether the satellite may come above the mask between two coarse samples: each bounds how
// soon it can after it or before it. A pair the scan's bounds let it skip is not kept (the
// times of a coarse step differ by the step but for rounding).
void Scanner::keepNearMask(const Sample &a, const Sample &b) {
    if (maskFactor_ == 0.0 || b.t - a.t > bounds_.step * (1 + kStepRounding)) return;
    if (a.above > 0 && b.above > 0) return;  // inside a pass, searched with it (findDips())
    bool below = !(a.above > 0) && !(b.above > 0);
    if (below && a.t + belowFor(a) > b.t - belowFor(b)) return;
    nearMask_.push_back(CoarsePair{a, b});
}

// One end of a stretch searched along the mask: a sample, or (`edge`) a crossing already
// found, with the side of the mask the satellite is on next to it inside the stretch.
Scanner::MaskEnd Scanner::maskEnd(const Sample &s, bool edge, bool up) const {
    MaskEnd e{s, {0, 0, 0}, false, edge, up, 0.0};
    if (!edge) e.reach = up ? aboveFor(s) : belowFor(s);
    return e;
}

// The stretch from a to b, searched for crossings of the mask: where both ends are on one
// side, the satellite is shown to stay there but for kEdgeMargin beside a crossing, or the
// stretch is halved with a new sample; between the two sides the crossing is refined, and
// the search goes on either side of it. The crossings found are added. Without `withAbove`
// only the stretches below the mask are searched (those above belong to passes, which are
// searched as such).
void Scanner::followMask(MaskEnd &a, MaskEnd &b, bool withAbove, int depth, UnixTime from,
                         UnixTime to) {
    if (a.up != b.up) {
        crossMask(a, b, withAbove, depth);
        return;
    }
    if (a.up && !withAbove) return;
    // What is left to show is [u, v]: the rest of [from, to] is shown by the bounds of
    // motion at the samples. Left unshown: a stretch on the other side within it, with what
    // lies beside a crossing, would be shorter than kMaskMinStep, or it is empty.
    UnixTime u = std::max(from, a.s.t + (a.edge ? kEdgeMargin : a.reach));
    UnixTime v = std::min(to, b.s.t - (b.edge ? kEdgeMargin : b.reach));
    bool besideA = a.edge && u <= a.s.t + kEdgeMargin, besideB = b.edge && v >= b.s.t - kEdgeMargin;
    double least = kMaskMinStep - kEdgeMargin * (int(besideA) + int(besideB));
    if (!(v - u >= least) || !(v > u) || depth >= kMostHalvings) return;
    Unshown left{u, v, 0.5 * (u + v)};
    if (provedAbove(a, b, left, a.up ? 1.0 : -1.0)) return;
    Sample s = sample(left.worst);
    if (!std::isfinite(s.above)) return;
    // The chord from a to b has shown all but [left.from, left.to]: the halves need not show
    // the rest again.
    MaskEnd m = maskEnd(s, false, s.above > 0);
    followMask(a, m, withAbove, depth + 1, left.from, left.to);
    followMask(m, b, withAbove, depth + 1, left.from, left.to);
}

// The crossing between two ends on either side of the mask. Between two samples it is
// refined from them; beside a crossing already found (on the mask) the stretch is first
// halved until a sample lies on that crossing's far side, or it is shorter than
// kMaskMinStep, when the crossing is taken at the crossing already found.
void Scanner::crossMask(MaskEnd &a, MaskEnd &b, bool withAbove, int depth) {
    bool rising = b.up;
    if (!a.edge && !b.edge) {
        Sample c = crossing(a.s, b.s);
        crossings_.push_back(Crossing{c, rising});
        MaskEnd before = maskEnd(c, true, a.up), after = maskEnd(c, true, b.up);
        followMask(a, before, withAbove, depth + 1);
        followMask(after, b, withAbove, depth + 1);
        return;
    }
    if (b.s.t - a.s.t < kMaskMinStep || depth >= kMostHalvings) {
        // The stretch on the crossing's side is brief. After a crossing it ends there, so
        // that the stretch beyond keeps its own ends; before one the crossing found before
        // the sample ends the stretch, and this one is left unpaired (the passes are made
        // from the crossings in turn, and one on the side already taken counts for nothing).
        if (!a.edge) return;
        bool apart = (a.s.above > 0) != (b.s.above > 0);
        crossings_.push_back(Crossing{apart ? crossing(a.s, b.s) : a.s, rising});
        return;
    }
    Sample s = sample(0.5 * (a.s.t + b.s.t));
    if (!std::isfinite(s.above)) return;
    MaskEnd m = maskEnd(s, false, s.above > 0);
    followMask(a, m, withAbove, depth + 1);
    followMask(m, b, withAbove, depth + 1);
}

// Over a mask: the stretches above it that the scan may have stepped over between two coarse
// samples, where it refines one crossing at most (a satellite rising and hiding again behind
// an obstacle, or a pass whose highest point lies behind one), added as crossings.
void Scanner::findHidden() {
    if (nearMask_.empty()) return;
    std::vector<Crossing> known = crossings_;
    std::sort(known.begin(), known.end(),
              [](const Crossing &x, const Crossing &y) { return x.at.t < y.at.t; });
    for (const CoarsePair &pair : nearMask_) {
        // The pieces of the pair between the crossings known inside it, each searched on
        // the side below the mask.
        MaskEnd left = maskEnd(pair.a, false, pair.a.above > 0);
        auto c = std::upper_bound(known.begin(), known.end(), pair.a.t,
                                  [](UnixTime t, const Crossing &x) { return t < x.at.t; });
        for (; c != known.end() && c->at.t < pair.b.t; ++c) {
            MaskEnd right = maskEnd(c->at, true, !c->rising);
            if (!left.up && !right.up) followMask(left, right, false, 0);
            left = maskEnd(c->at, true, c->rising);
        }
        MaskEnd right = maskEnd(pair.b, false, pair.b.above > 0);
        if (!left.up && !right.up) followMask(left, right, false, 0);
    }
}

// How far (deg) the satellite stays above the mask at the instants [u, v] between the samples
// a and b, or less: negative when that is not shown. Between the samples its position lies
// off the straight line from a to b by the pull, which lifts it (towards the station's
// zenith, and along the line by a little, which the piece is widened for), and by the rest,
// within a ball; seen from the station that is a little cone about directions above the
// line's, whose azimuths and lowest elevation are checked against the mask.
//
// With `sense` -1, how far the satellite stays below the mask, or less: the highest elevation
// of that cone against the mask's lowest over its azimuths.
double Scanner::chordMargin(const Sample &a, const Sample &b, const Enu &pa, const Enu &pb,
                            UnixTime u, UnixTime v, double sense) const {
    const ChordBounds &c = chord_;
    double h = b.t - a.t;
    UnixTime middle = std::clamp(0.5 * (a.t + b.t), u, v);
    double w = 0.5 * (middle - a.t) * (b.t - middle);  // the most of (t - a)(b - t) / 2
    double lift = w * c.pull;
    UnixTime from = std::max(a.t, u - lift * h), to = std::min(b.t, v + lift * h);
    Enu p = between(pa, pb, (from - a.t) / h), q = between(pa, pb, (to - a.t) / h);
    Enu d{q.e - p.e, q.n - p.n, q.u - p.u};
    double dd = dot(d, d);
    double f = dd > 0 ? std::clamp(-dot(p, d) / dd, 0.0, 1.0) : 0.0;
    Enu closest = between(p, q, f);
    double nearest = std::sqrt(dot(closest, closest));
    double farthest = std::sqrt(std::max(dot(p, p), dot(q, q)));
    double low = std::min(p.u, q.u), high = std::max(p.u, q.u);
    double sinLow = std::clamp(low / (low >= 0 ? farthest : nearest), -1.0, 1.0);
    double sinHigh = std::clamp(high / (high >= 0 ? nearest : farthest), -1.0, 1.0);
    double off =
        w * (c.rest + c.pull * (c.whole * h * h / 8 + c.stationAside)) + (2 + lift) * c.slack;
    double reach = nearest * (sinLow < 0 ? std::sqrt(1 - sinLow * sinLow) : 1.0);
    if (!(off < reach)) return -1.0;
    // The cone's half-angle, or a little more: asin(x) <= x / sqrt(1 - x^2).
    double sinCone = off / reach;
    double cone = sinCone / std::sqrt(1 - sinCone * sinCone);
    // The highest elevation, lifted, by its sine: sin(x + y) <= sin(x) + sin(y).
    double sinRaised = std::min(1.0, sinHigh + lift * c.stationUp / nearest);
    double cosRaised = std::sqrt(1 - sinRaised * sinRaised);
    // Above the mask's highest point the azimuth does not count, nor below its lowest; and
    // an elevation on the other side of every point of the mask fails without it.
    double edge = 0.0;  // deg: the cone's lowest elevation, or its highest
    if (sense > 0) {
        edge = (std::asin(sinLow) - cone) / kDegree;
        if (edge > horizonHighest_) return edge - horizonHighest_;
        if (!(edge > horizonLowest_)) return edge - horizonLowest_;
    } else {
        edge = (std::asin(sinRaised) + cone) / kDegree;
        if (edge < horizonLowest_) return horizonLowest_ - edge;
        if (!(edge < horizonHighest_)) return horizonHighest_ - edge;
    }
    double pe = p.e, pn = p.n;
    double azP = std::atan2(pe, pn);
    // The turn in azimuth from p to q, or a little more (atan(x) <= x) where it is small.
    double cross = pn * q.e - pe * q.n, along = pn * q.n + pe * q.e;
    double sweep = along > 0 && std::abs(cross) < kSmallTurn * along ? cross / along
                                                                     : std::atan2(cross, along);
    bool flat = pe * pe + pn * pn > 0 && q.e * q.e + q.n * q.n > 0;
    double width = 2 * kPi;  // any azimuth near the zenith or across it
    // The cone stays clear of the zenith while the raised elevation and its half-angle are
    // less than a right angle; its azimuths then spread by asin(sin(cone) / cos(raised)).
    double spread = sinCone / (cosRaised * kNearZenithShare);
    if (flat && spread < 1.0 && std::abs(sweep) < kNearZenithShare * kPi) {
        double side = spread / std::sqrt(1 - spread * spread);
        width = std::abs(sweep) + 2 * side;
        azP = (sweep >= 0 ? azP : azP + sweep) - side;
    }
    if (sense < 0) return highestOver(horizon_, azP / kDegree, width / kDegree, -1.0) - edge;
    return edge - highestOver(horizon_, azP / kDegree, width / kDegree);
}

// Whether the satellite is shown above the mask at every instant of [left.from, left.to],
// which lies between the samples a and b: the chord is checked in pieces, each halved while
// it fails. When not, `left` is what is left unshown and its `worst` the middle of the lowest
// of the first pieces, where a sample would help most. With `side` -1, whether it is shown
// below the mask.
bool Scanner::provedAbove(MaskEnd &ea, MaskEnd &eb, Unshown &left, double side) const {
    UnixTime lo = left.from, hi = left.to;
    if (!(hi >= lo)) return true;
    UnixTime &worst = left.worst;
    worst = 0.5 * (lo + hi);
    const Sample &a = ea.s, &b = eb.s;
    double h = b.t - a.t;
    if (!chord_.usable || !(chord_.pull * h * h < kMostLift)) return false;
    for (MaskEnd *e : {&ea, &eb}) {
        if (!e->placed) e->place = enuOf(e->s);
        e->placed = true;
    }
    const Enu &pa = ea.place, &pb = eb.place;
    if (chordMargin(a, b, pa, pb, lo, hi, side) > 0) return true;
    // The chord in a few pieces first: the lowest of them is where a sample helps most when
    // the proof fails (inside a dip, or where the path may stray farthest from the chord).
    struct Piece {
        UnixTime u, v;
    };
    Piece stack[64];
    int size = 0, checked = 0;
    double lowest = std::numeric_limits<double>::infinity();
    double step = (hi - lo) / kFirstPieces;
    for (int i = kFirstPieces - 1; i >= 0; --i) {
        Piece p{lo + i * step, i + 1 == kFirstPieces ? hi : lo + (i + 1) * step};
        double margin = chordMargin(a, b, pa, pb, p.u, p.v, side);
        if (margin > 0) continue;
        if (margin < lowest) {
            lowest = margin;
            worst = 0.5 * (p.u + p.v);
        }
        stack[size++] = p;
    }
    while (size > 0) {
        Piece p = stack[--size];
        if (++checked >= kMostPieces || p.v - p.u <= kLeastPiece || size + 2 > 64) {
            // The pieces are checked in time order: all before this one are shown.
            left.from = p.u;
            left.to = p.v;
            for (int i = 0; i < size; ++i)
                left.to = std::max(left.to, stack[i].v);
            return false;
        }
        UnixTime middle = 0.5 * (p.u + p.v);
        for (Piece half : {Piece{middle, p.v}, Piece{p.u, middle}}) {  // the earlier half first
            if (!(chordMargin(a, b, pa, pb, half.u, half.v, side) > 0)) stack[size++] = half;
        }
    }
    return true;
}

// Over a mask: the times a pass dips behind it between AOS and LOS, added as crossings,
// searched from the samples the search has inside the pass (the coarse ones above the mask
// and the refined tops). True when there was one.
bool Scanner::findDips(const std::vector<Pass> &passes) {
    if (maskFactor_ == 0.0) return false;
    // A crossing inside a pass rose while the pass was up and was passed over (a coarse pair
    // may hold a dip and its ends, and its crossing land on the dip's start): the search
    // below tells what lies between AOS and LOS, and that crossing would reopen the pass at
    // the start of a dip it finds.
    std::size_t kept = 0;
    auto pass = passes.begin();
    for (const Crossing &c : crossings_) {  // both in time order
        while (pass != passes.end() && pass->los <= c.at.t)
            ++pass;
        if (pass == passes.end() || !(c.at.t > pass->aos)) crossings_[kept++] = c;
    }
    crossings_.resize(kept);
    std::size_t before = crossings_.size();
    std::vector<MaskEnd> inside;
    auto byTime = [](UnixTime t, const Sample &s) { return t < s.t; };
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const Sample &aos = ends_[2 * i], &los = ends_[2 * i + 1];
        inside.clear();
        inside.push_back(maskEnd(aos, true, true));
        auto up = std::upper_bound(upSamples_.begin(), upSamples_.end(), aos.t, byTime);
        auto top = std::upper_bound(peaks_.begin(), peaks_.end(), aos.t, byTime);
        // The two lists merged in time order.
        for (;;) {
            bool moreUp = up != upSamples_.end() && up->t < los.t;
            bool moreTop = top != peaks_.end() && top->t < los.t;
            if (!moreUp && !moreTop) break;
            const Sample &s = !moreTop || (moreUp && up->t <= top->t) ? *up++ : *top++;
            if (s.t > inside.back().s.t) inside.push_back(maskEnd(s, false, s.above > 0));
        }
        inside.push_back(maskEnd(los, true, true));
        for (std::size_t k = 0; k + 1 < inside.size(); ++k)
            followMask(inside[k], inside[k + 1], true, 0);
    }
    return crossings_.size() > before;
}

}  // namespace pass_search
}  // namespace gstation
