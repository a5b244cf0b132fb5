// Fast pass search: coarse steps sized by the satellite's fastest motion across the sky,
// long skips while it cannot reach the station's sky (too far along its orbit, or the
// station too far from the orbit's plane), then refinement of every horizon crossing
// and culmination.
#include "passes.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "orbit_model.h"

namespace gstation {
namespace {

// The coarse step lets the satellite move at most this far across the sky (rad),
// which keeps any pass of a degree or more between at least two samples.
constexpr double kStepAngle = 0.12;
constexpr double kRootTolerance = 0.05;   // s, the estimated error of a horizon crossing
constexpr double kPeakTolerance = 0.2;    // s, the interval a culmination is narrowed to
constexpr double kVisibilityStep = 30.0;  // s between the checks for a visible satellite
constexpr int kMaxRefineSteps = 100;      // bound of every refinement; the interval is then
                                          // far below a second however it ended
constexpr double kSafety = 1.1;           // margin on the bounds of motion and size
// A sampled maximum this far below the horizon cannot hide a pass between its samples, deg.
constexpr double kPeakSearchFloor = -30.0;
// No orbit whose perigee clears the earth turns faster than about 1.8e-3 rad/s, a coarse
// step of about a minute; only sets with the perigee inside the earth (eccentricity near 1)
// ask for less, and this floor keeps their search finite (and above a rounding step of t).
constexpr double kMinStep = 10.0;  // s
// The station's zenith differs from its direction from the earth's centre by at most
// 0.2 deg (the ellipsoid's flattening); a horizon other than 0 is bounded on a sphere.
constexpr double kZenithTilt = 0.2 * kDegree;
// An orbit this round spends at least a quarter of its period on the sun's side of the
// earth, where no shadow falls.
constexpr double kRoundOrbit = 0.1;
// A satellite at most this far below the horizon plane at a horizon crossing still counts
// as there for the eye (the crossing is found to a few thousandths of a degree).
constexpr double kCrossingSlack = 0.01;  // deg

// What the search keeps of one call of the library.
struct Sample {
    UnixTime t = 0.0;
    double el = 0.0;        // deg
    double az = 0.0;        // deg, as the library gives it
    double above = 0.0;     // elevation above the horizon at that azimuth, deg
    double gap = 0.0;       // angle outside the cone of possible visibility, rad
    double offPlane = 0.0;  // sine of the station's angle from the orbit plane
    double sunUp = 0.0;     // sine of the sun's elevation at the station
    bool eclipsed = false;
    bool visible = false;  // the library's flag
};

struct Crossing {
    Sample at;
    bool rising;
};

// Bounds that hold for one satellite, one station and one horizon over a search window.
struct MotionBounds {
    double omegaMax = 0.0;   // fastest angular motion of the satellite's direction, rad/s
    double step = 0.0;       // coarse step, s
    double cone = 0.0;       // half-angle of the directions from which it may be seen, rad
    double planeRate = 0.0;  // fastest change of the sine of the angle from the plane, 1/s
    double period = 0.0;     // s
};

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
    b.planeRate = kSafety * (kEarthRotation + std::abs(r.NodeRate) / kSecondsPerDay) *
                  std::abs(r.SinInclination);

    // The satellite is above the horizon plane exactly when its position projected on the
    // station's zenith exceeds the station's own projection; the farther the satellite,
    // the wider the cone of directions in which that holds.
    double stationLevel = r.StationPosition[0] * r.StationUp[0] +
                          r.StationPosition[1] * r.StationUp[1] +
                          r.StationPosition[2] * r.StationUp[2];
    double farthest = kSafety * r.SemiMajorAxis * sizeFactor * (1 + e);
    double h = std::min(lowestHorizon, 90.0) * kDegree;
    double ratio = stationLevel * std::cos(h) / farthest;
    b.cone = ratio >= 1.0 ? 0.0 : std::acos(ratio) - h;
    if (h != 0.0) b.cone += kZenithTilt;
    b.cone = std::max(b.cone, 0.0);
    return b;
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
        // Read field by field: the record is packed, so no pointer into it may be formed.
        for (int i = 0; i < 3; ++i)
            stationUp_[i] = r.StationUp[i];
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
    void scan(UnixTime from, UnixTime to);
    void checkPeak(const Sample &older, const Sample &previous, const Sample &now);
    std::vector<Pass> assemble(std::size_t index);
    bool finish(Pass &p, UnixTime from, UnixTime to);
    bool seenByEye(const Pass &p, const Sample &aos, const Sample &tca, const Sample &los);
    Sample crossing(Sample a, Sample b);
    Sample peak(Sample a, Sample x, Sample b);
    double sunUp(const SatelliteRecord &r) const;

    TrackedSatellite sat_;
    const Horizon &horizon_;
    UnixTime start_, end_;
    MotionBounds bounds_;
    double stationUp_[3] = {0, 0, 0};
    std::vector<Crossing> crossings_;
    std::vector<Sample> peaks_;
    std::vector<Sample> ends_;  // the AOS and LOS samples of the passes assembled
    // Elevation range over the samples in the window (over all when a skip crossed it).
    double minEl_ = 90.0, maxEl_ = -90.0, minAll_ = 90.0, maxAll_ = -90.0;
    bool upAtStart_ = false;
    Sample first_;
    bool cutAtStart_ = false;
    bool cutAtEnd_ = false;
};

// Sine of the sun's elevation at the station, from the sub-solar point.
double Scanner::sunUp(const SatelliteRecord &r) const {
    double dec = r.SunDeclination * kDegree, lon = r.SunLongitude * kDegree;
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
    double cosAngle = r.CosSubLatitude * r.CosSubLongitude * stationUp_[0] +
                      r.CosSubLatitude * r.SinSubLongitude * stationUp_[1] +
                      r.SinSubLatitude * stationUp_[2];
    s.gap = std::acos(std::clamp(cosAngle, -1.0, 1.0)) - bounds_.cone;
    // The orbit's normal, turned from the celestial frame into the earth-fixed one.
    double days = (r.NowDayNumber - r.EpochDayNumber) + (r.NowDayFraction - r.EpochDay);
    double g = r.EpochSiderealAngle + kSiderealRate * days;
    double node = r.CurrentNode;
    double nx = r.SinInclination * std::sin(node), ny = -r.SinInclination * std::cos(node);
    double ex = nx * std::cos(g) + ny * std::sin(g), ey = -nx * std::sin(g) + ny * std::cos(g);
    s.offPlane =
        std::abs(ex * stationUp_[0] + ey * stationUp_[1] + r.CosInclination * stationUp_[2]);
    s.sunUp = sunUp(r);
    s.eclipsed = r.Eclipsed != 0;
    s.visible = r.Visible != 0;
    return s;
}

// The time of the next sample: a coarse step, or a skip over the time in which the
// satellite cannot come within reach of the station's sky, whichever is longer.
UnixTime Scanner::advance(const Sample &now) const {
    const MotionBounds &b = bounds_;
    double along = std::isfinite(now.gap) ? now.gap / b.omegaMax : 0.0;
    double across = 0.0;
    if (b.cone < kPi / 2 && b.planeRate > 0) {
        double margin = now.offPlane - std::sin(b.cone);
        if (margin > 0) across = margin / b.planeRate;
    }
    double reach = std::max(along, across);
    // Land a step before the satellite may come within reach.
    if (reach > 2 * b.step) return reach - b.step;
    return b.step;
}

// Samples the whole search; every step advances by at least the coarse step, so the loop
// ends after (end - start) / step passes at most.
void Scanner::scan(UnixTime from, UnixTime to) {
    Sample older, previous;
    int run = 0;  // samples in the current stretch of coarse steps
    for (UnixTime t = start_;;) {
        Sample now = sample(t);
        minAll_ = std::min(minAll_, now.el);
        maxAll_ = std::max(maxAll_, now.el);
        if (t >= from && t <= to) {
            minEl_ = std::min(minEl_, now.el);
            maxEl_ = std::max(maxEl_, now.el);
        }
        if (t == start_) {
            upAtStart_ = now.above > 0;
            first_ = now;
        }
        if (run >= 1 && (previous.above > 0) != (now.above > 0)) {
            crossings_.push_back(Crossing{crossing(previous, now), now.above > 0});
        }
        if (run >= 2) checkPeak(older, previous, now);
        if (t >= end_) break;
        older = previous;
        previous = now;
        UnixTime dt = advance(now);
        run = dt > bounds_.step ? 1 : run + 1;
        t = std::min(t + dt, end_);
    }
}

// A sampled culmination: refined when a pass may hide between the samples or when it is
// the top of a pass, for the TCA.
void Scanner::checkPeak(const Sample &older, const Sample &previous, const Sample &now) {
    if (!(previous.el >= older.el && previous.el > now.el)) return;
    if (!(previous.above > kPeakSearchFloor)) return;
    bool sampledUp = older.above > 0 || previous.above > 0 || now.above > 0;
    if (!sampledUp) {
        // The gap shrinks no faster than omegaMax: its least value between two samples.
        double w = bounds_.omegaMax;
        double low1 = 0.5 * (older.gap + previous.gap - w * (previous.t - older.t));
        double low2 = 0.5 * (previous.gap + now.gap - w * (now.t - previous.t));
        if (std::min(low1, low2) > 0) return;
    }
    Sample top = peak(older, previous, now);
    if (top.el < previous.el) top = previous;
    if (!(top.above > 0)) return;
    peaks_.push_back(top);
    if (!sampledUp) {
        // A low pass that fell between the samples.
        crossings_.push_back(Crossing{crossing(older, top), true});
        crossings_.push_back(Crossing{crossing(top, now), false});
    }
}

// The horizon crossing between two samples of opposite sides (Illinois false position);
// it ends when the last secant puts the crossing within the tolerance of the estimate.
Sample Scanner::crossing(Sample a, Sample b) {
    int side = 0;
    double fa = a.above, fb = b.above;
    for (int i = 0; i < kMaxRefineSteps && b.t - a.t > kRootTolerance; ++i) {
        double slope = (fb - fa) / (b.t - a.t);
        UnixTime t = slope != 0.0 ? b.t - fb / slope : 0.5 * (a.t + b.t);
        if (!(t > a.t && t < b.t)) t = 0.5 * (a.t + b.t);
        Sample s = sample(t);
        if (!std::isfinite(s.above)) break;
        // The elevation's own slope over the bracket (the false position halves its ends).
        double rate = std::abs(b.above - a.above) / (b.t - a.t);
        if (std::abs(s.above) <= rate * kRootTolerance) return s;
        if ((s.above > 0) == (b.above > 0)) {
            b = s;
            fb = s.above;
            if (side == -1) fa *= 0.5;
            side = -1;
        } else {
            a = s;
            fa = s.above;
            if (side == 1) fb *= 0.5;
            side = 1;
        }
    }
    return std::abs(a.above) < std::abs(b.above) ? a : b;
}

// The highest elevation between the samples a and b around x, x the highest of the three
// (Brent's parabolic and golden-section search, started from the parabola through them).
Sample Scanner::peak(Sample a, Sample x, Sample b) {
    constexpr double kGolden = 0.3819660112501051;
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
    return x;
}

// Visible at some instant: the library's flag at the ends and the top of the pass, and
// between them only where the station's sky may be dark and the satellite may be lit.
bool Scanner::seenByEye(const Pass &p, const Sample &aos, const Sample &tca, const Sample &los) {
    for (const Sample *s : {&aos, &tca, &los}) {
        bool onHorizon = s != &tca && s->el > -kCrossingSlack;
        if (s->visible || (onHorizon && !s->eclipsed && s->sunUp < kTwilightLimit)) return true;
    }
    // The sun's elevation sine changes no faster than the earth turns.
    auto darkest = [](const Sample &a, const Sample &b) {
        return 0.5 * (a.sunUp + b.sunUp - kSafety * kEarthRotation * (b.t - a.t));
    };
    if (darkest(aos, tca) > kTwilightLimit && darkest(tca, los) > kTwilightLimit) return false;
    // In shadow at both ends and the top of a short pass of a round orbit: the shadow
    // cannot be left and entered again in less than the time on the sun's side.
    bool shortPass = sat_.record().Eccentricity < kRoundOrbit && p.duration() < bounds_.period / 4;
    if (shortPass && aos.eclipsed && tca.eclipsed && los.eclipsed) return false;
    for (UnixTime t = p.aos + kVisibilityStep; t < p.los; t += kVisibilityStep) {
        if (sample(t).visible) return true;
    }
    return false;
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
bool Scanner::finish(Pass &p, UnixTime from, UnixTime to) {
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
    if (top.el <= -90.0) {
        Sample mid = sample(0.5 * (p.aos + p.los));
        top = peak(aos, mid, los);
    }
    p.tca = top.t;
    p.maxElevation = top.el;
    p.risesBeforeWindow = p.risesBeforeWindow || p.aos < from;
    p.setsAfterWindow = p.setsAfterWindow || p.los > to;
    p.aosAzimuth = foldAzimuth(aos.az);
    p.losAzimuth = foldAzimuth(los.az);
    p.tcaAzimuth = foldAzimuth(top.az);
    p.visible = seenByEye(p, aos, top, los);
    cutAtStart_ = cutAtStart_ || p.aos == start_;
    cutAtEnd_ = cutAtEnd_ || p.los == end_;
    return true;
}

PassResult Scanner::run(std::size_t index, UnixTime from, UnixTime to) {
    scan(from, to);
    PassResult result;
    if (crossings_.empty()) {
        if (minEl_ > maxEl_) minEl_ = minAll_, maxEl_ = maxAll_;
        result.steady.push_back(SteadySatellite{index, 0, upAtStart_, minEl_, maxEl_});
        return result;
    }
    for (Pass &p : assemble(index)) {
        if (finish(p, from, to)) result.passes.push_back(p);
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

// Runs `work(alone)` on up to `threads` new threads while the calling thread reports
// progress; where the system refuses a thread (a memory limit), the search goes on with
// those it has, and on the calling thread alone when it has none.
void runShared(unsigned threads, const std::function<void(bool)> &work,
               const std::function<bool()> &finished, const std::function<void()> &report,
               std::mutex &mutex, std::condition_variable &progress) {
    std::vector<std::thread> pool;
    if (threads > 1) {
        pool.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) {
            try {
                pool.emplace_back(work, false);
            } catch (const std::system_error &) {
                break;
            }
        }
    }
    if (pool.empty()) {
        work(true);
        return;
    }
    std::unique_lock lock(mutex);
    while (!finished()) {
        progress.wait_for(lock, std::chrono::milliseconds(100));
        lock.unlock();  // drawing must not hold up the searching threads
        report();
        lock.lock();
    }
    lock.unlock();
    for (std::thread &t : pool)
        t.join();
}

}  // namespace

unsigned searchThreads(unsigned asked) {
    unsigned n = asked ? asked : usableProcessors();
    return std::clamp(n, 1u, kMaxSearchThreads);
}

PassResult findPasses(const std::vector<ElementSet> &sets, const std::vector<Station> &stations,
                      const PassSearch &search) {
    const std::size_t total = sets.size() * stations.size();
    std::vector<PassResult> each(total);
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    std::mutex mutex;
    std::condition_variable progress;
    // `alone`: the calling thread searches by itself and reports as it goes.
    auto work = [&](bool alone) {
        for (std::size_t i; (i = next.fetch_add(1)) < total;) {
            std::size_t set = i / stations.size(), station = i % stations.size();
            PassResult r = findSatellitePasses(sets[set], set, stations[station], search.from,
                                               search.to, search.horizon);
            for (Pass &p : r.passes)
                p.station = station;
            for (SteadySatellite &s : r.steady)
                s.station = station;
            each[i] = std::move(r);
            std::lock_guard lock(mutex);
            ++done;
            progress.notify_one();
            if (alone && search.progress) search.progress(done, total);
        }
    };
    auto finished = [&] { return done >= total; };
    auto report = [&] {
        if (!search.progress) return;
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex);
            count = done;
        }
        search.progress(count, total);
    };
    unsigned threads = searchThreads(search.threads);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, total));
    runShared(threads, work, finished, report, mutex, progress);
    if (search.progress) search.progress(total, total);

    PassResult all;
    for (PassResult &r : each) {
        for (Pass &p : r.passes) {
            if (p.maxElevation >= search.minElevation) all.passes.push_back(p);
        }
        all.steady.insert(all.steady.end(), r.steady.begin(), r.steady.end());
        all.propagations += r.propagations;
    }
    std::sort(all.passes.begin(), all.passes.end(), [](const Pass &a, const Pass &b) {
        if (a.aos != b.aos) return a.aos < b.aos;
        return a.satellite != b.satellite ? a.satellite < b.satellite : a.station < b.station;
    });
    return all;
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
