// The station's horizon in the pass search: the horizon by azimuth, and along a pass over a
// mask the dips behind it that split the pass in two.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "elements/orbit_model.h"
#include "prediction/pass_scanner.h"

namespace gstation {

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

namespace pass_search {
namespace {

// Along a pass over a horizon mask the elevation above the mask is sampled so that it cannot
// change sign between two samples (its bound of motion over its distance from 0), with steps
// from kMaskMinStep to kMaskMaxStep: a dip behind the mask splits the pass in two. Dips
// shorter than the least step, and those within it of AOS or LOS, may go unseen.
constexpr double kMaskMinStep = 2.0;    // s
constexpr double kMaskMaxStep = 120.0;  // s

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

}  // namespace pass_search
}  // namespace gstation
