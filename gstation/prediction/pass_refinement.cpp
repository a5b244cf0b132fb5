// The refinement of the pass search: horizon crossings narrowed to a tenth of a second,
// culminations and the extremes of a satellite's elevation narrowed to half a second.
#include <algorithm>
#include <cmath>
#include <vector>

#include "elements/orbit_model.h"
#include "prediction/pass_scanner.h"

namespace gstation::pass_search {

namespace {

constexpr double kRootTolerance = 0.1;  // s, the estimated error of a horizon crossing
constexpr double kPeakTolerance = 0.5;  // s, the interval a culmination is narrowed to
// The first samples for a culmination lie this share of the pass's duration either side of
// its middle (in the real catalogue the culmination of 19 passes in 20 is within it), and at
// most this many parabolas' vertices follow.
constexpr double kSymmetricSpan = 0.02;
constexpr int kMostVertexSteps = 8;
// The vertices settle when one lies within half the tolerance of the best sample, promising
// no more than this above it (deg: near the top of a pass overhead a fraction of a second
// is a tenth of a degree), from three samples that lie within kParabolaReach times the time
// in which the zenith angle at the best would be swept at the fastest rate among them.
constexpr double kPeakElevationTolerance = 1e-4;
constexpr double kParabolaReach = 0.5;
// The elevation range of a satellite that never crosses the horizon is sampled over the
// window at the coarse step, at most kRangeStep (a geostationary satellite's daily swing
// then has a sampled maximum and minimum a day), with no more than kMaxRangeSamples.
constexpr double kRangeStep = 3600.0;  // s
constexpr double kMaxRangeSamples = 20000.0;

}  // namespace

// The culmination of a pass from AOS to LOS with at most one sampled top. The elevation of
// most passes is nearly symmetric about the middle of AOS and LOS and smooth at its top: the
// search takes three samples about that middle, then the vertices of the parabolas through
// the three best, and ends when a vertex falls within the tolerance of the best sample.
// Where the three do not enclose the top, or the vertices do not settle, the bracketing
// search goes on from the best sample known and its neighbours.
Sample Scanner::culmination(const Sample &aos, const Sample &los, const SampledTop *sampled) {
    double mid = 0.5 * (aos.t + los.t);
    double duration = los.t - aos.t;
    double w = std::min(std::max(kSymmetricSpan * duration, 2 * kPeakTolerance), 0.25 * duration);
    const Sample first[3] = {sample(mid - w), sample(mid), sample(mid + w)};
    // The top lies between AOS and LOS, and so does every sample the search takes for it. At
    // most eight are known, kept in place rather than on the heap (this runs for most passes).
    Sample known[8];
    Sample *end = known;
    auto keep = [&](const Sample &s) {
        if (s.t >= aos.t && s.t <= los.t) *end++ = s;
    };
    keep(aos);
    keep(los);
    if (sampled) {
        for (const Sample *s : {&sampled->before, &sampled->top, &sampled->after})
            keep(*s);
    }
    for (const Sample &s : first)
        keep(s);
    // In time order; equal times keep their order, as in the sort of a few samples.
    for (Sample *s = known + 1; s < end; ++s)
        std::rotate(std::upper_bound(known, s, *s,
                                     [](const Sample &a, const Sample &b) { return a.t < b.t; }),
                    s, s + 1);
    Sample *best =
        std::max_element(known, end, [](const Sample &a, const Sample &b) { return a.el < b.el; });
    if (best == known || best + 1 == end) return *best;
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
        // Nearly always the vertex's sample is the top the search ends with.
        Sample v = sample(u, true);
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
        // Nine crossings in ten end with their second sample, nearly all the rest with a
        // later one: from the second on a sample is likely to be the pass's AOS or LOS.
        Sample s = sample(t, i > 0);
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

}  // namespace gstation::pass_search
