// Fast pass search: coarse steps sized by the satellite's fastest motion across the sky,
// long skips while it is far below the horizon, then refinement of every horizon crossing
// and culmination.
#include "passes.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace gstation {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRotation = 7.2921158553e-5;  // rad/s
constexpr double kSecondsPerDay = 86400.0;
// The coarse step lets the satellite move at most this far across the sky (rad),
// which keeps any pass of a degree or more between at least two samples.
constexpr double kStepAngle = 0.12;
constexpr double kRootTolerance = 0.05;   // s
constexpr double kPeakTolerance = 0.2;    // s
constexpr double kVisibilityStep = 30.0;  // s between the checks for a visible satellite
// The shortest coarse step, s. Real orbits step a minute or more; only elements no satellite
// has (an eccentricity next to 1, an enormous decay) would ask for less, and a step below the
// resolution of the clock would not advance it at all.
constexpr double kMinStep = 5.0;
constexpr double kTwilightLimit = -0.17;  // the library's: sun elevation sine of a dark sky
constexpr int kMaxRefineSteps = 100;      // bound of every refinement; the interval is then
                                          // far below a second however it ended
constexpr double kSafety = 1.1;           // margin on the bounds of motion and size
// A sampled maximum this far below the horizon cannot hide a pass between its samples, deg.
constexpr double kPeakSearchFloor = -30.0;

struct Sample {
    UnixTime t;
    double el;
};

struct Crossing {
    UnixTime t;
    bool rising;
};

// One satellite's search over [start, end], with the bounds that make skipping safe.
class Scanner {
  public:
    Scanner(const ElementSet &set, const Station &station, UnixTime start, UnixTime end)
        : sat_(set, station), start_(start), end_(end) {
        const SatelliteRecord &r = sat_.record();
        // The drag term scales the size by 1 + 2 c T and the rate of the mean anomaly by
        // 1 - 3 c T (T days from the epoch); twice that change bounds the rate here.
        double t0 = (start - epochTime(set)) / kSecondsPerDay;
        double t1 = (end - epochTime(set)) / kSecondsPerDay;
        double c = r.DragCoefficient;
        double sizeFactor = std::max(std::abs(1 + 2 * c * t0), std::abs(1 + 2 * c * t1));
        double motionFactor = std::max(std::abs(1 - 6 * c * t0), std::abs(1 - 6 * c * t1));
        double e = r.Eccentricity;
        // Fastest angular motion: the true anomaly's rate at perigee, the drift of the
        // orbit plane and of perigee, and the earth turning underneath.
        double perigeeRate =
            r.MeanMotionPerSecond * motionFactor * (1 + e) * (1 + e) / std::pow(1 - e * e, 1.5);
        double drift = (std::abs(r.NodeRate) + std::abs(r.PerigeeRate)) / kSecondsPerDay;
        omegaMax_ = kSafety * (perigeeRate + drift + kEarthRotation);
        step_ = kStepAngle / omegaMax_;
        if (!(step_ >= kMinStep)) step_ = kMinStep;
        // The satellite is above the horizon exactly when its position projected on the
        // station's zenith exceeds the station's own projection; the farther the satellite,
        // the wider the cone of directions in which that holds.
        // Read field by field: the record is packed, so no pointer into it may be formed.
        for (int i = 0; i < 3; ++i)
            stationUp_[i] = r.StationUp[i];
        double stationLevel = r.StationPosition[0] * r.StationUp[0] +
                              r.StationPosition[1] * r.StationUp[1] +
                              r.StationPosition[2] * r.StationUp[2];
        double farthest = kSafety * r.SemiMajorAxis * sizeFactor * (1 + e);
        double ratio = stationLevel / farthest;
        visibleCone_ = ratio >= 1.0 ? 0.0 : std::acos(ratio);
    }

    PassResult run(std::size_t index, UnixTime from, UnixTime to);

  private:
    const SatelliteRecord &at(UnixTime t) { return sat_.at(t); }
    double elevation(UnixTime t) { return sat_.at(t).Elevation; }

    // Angle by which the satellite's direction from the earth's centre lies outside the
    // cone within which it could be above the horizon, rad.
    double gap(const SatelliteRecord &r) const {
        double cosAngle = r.CosSubLatitude * r.CosSubLongitude * stationUp_[0] +
                          r.CosSubLatitude * r.SinSubLongitude * stationUp_[1] +
                          r.SinSubLatitude * stationUp_[2];
        return std::acos(std::clamp(cosAngle, -1.0, 1.0)) - visibleCone_;
    }

    // Sine of the sun's elevation at the station, from the sub-solar point.
    double sunUp(const SatelliteRecord &r) const {
        double dec = r.SunDeclination * kPi / 180, lon = r.SunLongitude * kPi / 180;
        return std::cos(dec) * std::cos(lon) * stationUp_[0] +
               std::cos(dec) * std::sin(lon) * stationUp_[1] + std::sin(dec) * stationUp_[2];
    }

    bool seenByEye(const Pass &p);
    UnixTime crossing(Sample a, Sample b);
    Sample peak(UnixTime a, UnixTime b);

    TrackedSatellite sat_;
    UnixTime start_, end_;
    double omegaMax_ = 0.0;
    double step_ = 0.0;
    double visibleCone_ = 0.0;
    double stationUp_[3] = {0, 0, 0};
};

// The horizon crossing between two samples of opposite sides (Illinois false position).
UnixTime Scanner::crossing(Sample a, Sample b) {
    double fa = a.el, fb = b.el;
    UnixTime ta = a.t, tb = b.t;
    int side = 0;
    for (int i = 0; i < kMaxRefineSteps && tb - ta > kRootTolerance; ++i) {
        UnixTime t = (fa - fb) != 0.0 ? tb - fb * (tb - ta) / (fb - fa) : 0.5 * (ta + tb);
        if (!(t > ta && t < tb)) t = 0.5 * (ta + tb);
        double f = elevation(t);
        if (!std::isfinite(f)) break;
        if ((f > 0) == (fb > 0)) {
            tb = t;
            fb = f;
            if (side == -1) fa *= 0.5;
            side = -1;
        } else {
            ta = t;
            fa = f;
            if (side == 1) fb *= 0.5;
            side = 1;
        }
    }
    return std::abs(fa) < std::abs(fb) ? ta : tb;
}

// The highest elevation in [a, b] (Brent's parabolic and golden-section search).
Sample Scanner::peak(UnixTime a, UnixTime b) {
    constexpr double kGolden = 0.3819660112501051;
    double x = a + kGolden * (b - a), w = x, v = x;
    double fx = -elevation(x), fw = fx, fv = fx;
    double d = 0.0, e = 0.0;
    for (int i = 0; i < kMaxRefineSteps; ++i) {
        double m = 0.5 * (a + b);
        double tol = kPeakTolerance * 0.5;
        if (std::abs(x - m) <= 2 * tol - 0.5 * (b - a)) break;
        bool golden = true;
        if (std::abs(e) > tol) {
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2 * (q - r);
            if (q > 0) p = -p;
            q = std::abs(q);
            double eOld = e;
            e = d;
            if (std::abs(p) < std::abs(0.5 * q * eOld) && p > q * (a - x) && p < q * (b - x)) {
                d = p / q;
                double u = x + d;
                if (u - a < 2 * tol || b - u < 2 * tol) d = x < m ? tol : -tol;
                golden = false;
            }
        }
        if (golden) {
            e = (x < m ? b : a) - x;
            d = kGolden * e;
        }
        double u = std::abs(d) >= tol ? x + d : x + (d > 0 ? tol : -tol);
        double fu = -elevation(u);
        if (!std::isfinite(fu)) break;
        if (fu <= fx) {
            (u < x ? b : a) = x;
            v = w, fv = fw, w = x, fw = fx, x = u, fx = fu;
        } else {
            (u < x ? a : b) = u;
            if (fu <= fw || w == x) {
                v = w, fv = fw, w = u, fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u, fv = fu;
            }
        }
    }
    return Sample{x, -fx};
}

// Visible at some instant: the library's flag, checked along the pass unless the
// station's sky stays too bright throughout (the sun's elevation sine changes no faster
// than the earth turns).
bool Scanner::seenByEye(const Pass &p) {
    const SatelliteRecord &first = at(p.aos);
    if (first.Visible) return true;
    if (sunUp(first) - kSafety * kEarthRotation * p.duration() > kTwilightLimit) return false;
    for (UnixTime t = p.aos + kVisibilityStep; t < p.los; t += kVisibilityStep) {
        if (at(t).Visible) return true;
    }
    return at(p.tca).Visible != 0 || at(p.los).Visible != 0;
}

PassResult Scanner::run(std::size_t index, UnixTime from, UnixTime to) {
    std::vector<Crossing> crossings;
    std::vector<Sample> peaks;
    Sample older{}, previous{};
    int run = 0;  // samples in the current stretch of coarse steps
    // Elevation range over the samples in the window (over all when a skip crossed it).
    double minEl = 90.0, maxEl = -90.0, minAll = 90.0, maxAll = -90.0;
    bool upAtStart = false;
    // Every step advances by at least step_, so the loop ends after (end - start) / step_
    // passes at most.
    for (UnixTime t = start_;;) {
        const SatelliteRecord &r = at(t);
        Sample now{t, r.Elevation};
        double g = gap(r);
        minAll = std::min(minAll, now.el);
        maxAll = std::max(maxAll, now.el);
        if (t >= from && t <= to) {
            minEl = std::min(minEl, now.el);
            maxEl = std::max(maxEl, now.el);
        }
        if (t == start_) upAtStart = now.el > 0;
        if (run >= 1 && (previous.el > 0) != (now.el > 0)) {
            crossings.push_back(Crossing{crossing(previous, now), now.el > 0});
        }
        if (run >= 2 && previous.el >= older.el && previous.el > now.el &&
            previous.el > kPeakSearchFloor) {
            Sample top = peak(older.t, now.t);
            if (top.el < previous.el) top = previous;
            if (top.el > 0) {
                peaks.push_back(top);
                if (older.el <= 0 && previous.el <= 0 && now.el <= 0) {
                    // A low pass that fell between the samples.
                    crossings.push_back(Crossing{crossing(older, top), true});
                    crossings.push_back(Crossing{crossing(top, now), false});
                }
            }
        }
        if (t >= end_) break;
        older = previous;
        previous = now;
        UnixTime dt = step_;
        if (std::isfinite(g) && g > 2 * omegaMax_ * step_) {
            // Far below the horizon: it cannot come within reach before this.
            dt = g / omegaMax_ - step_;
            run = 1;
        } else {
            ++run;
        }
        t = std::min(t + dt, end_);
    }

    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing &a, const Crossing &b) { return a.t < b.t; });
    PassResult result;
    if (crossings.empty()) {
        if (minEl > maxEl) minEl = minAll, maxEl = maxAll;
        result.steady.push_back(SteadySatellite{index, upAtStart, minEl, maxEl});
        return result;
    }

    std::vector<Pass> passes;
    bool open = upAtStart;
    Pass current;
    current.satellite = index;
    current.aos = start_;
    current.risesBeforeWindow = true;
    for (const Crossing &c : crossings) {
        if (c.rising && !open) {
            current = Pass{};
            current.satellite = index;
            current.aos = c.t;
            open = true;
        } else if (!c.rising && open) {
            current.los = c.t;
            passes.push_back(current);
            open = false;
        }
    }
    if (open) {
        current.los = end_;
        current.setsAfterWindow = true;
        passes.push_back(current);
    }

    for (Pass &p : passes) {
        if (p.los < from || p.aos > to) continue;
        Sample top{p.aos, -90.0};
        for (const Sample &s : peaks) {
            if (s.t >= p.aos && s.t <= p.los && s.el > top.el) top = s;
        }
        if (top.el <= -90.0) top = peak(p.aos, p.los);
        p.tca = top.t;
        p.maxElevation = top.el;
        p.risesBeforeWindow = p.risesBeforeWindow || p.aos < from;
        p.setsAfterWindow = p.setsAfterWindow || p.los > to;
        p.aosAzimuth = foldAzimuth(at(p.aos).Azimuth);
        p.losAzimuth = foldAzimuth(at(p.los).Azimuth);
        p.tcaAzimuth = foldAzimuth(at(p.tca).Azimuth);
        p.visible = seenByEye(p);
        result.passes.push_back(p);
    }
    return result;
}

UnixTime lookAround(const ElementSet &set) {
    // Far enough back and ahead to see the whole of a pass cut by the window.
    double period = kSecondsPerDay / set.meanMotion;
    return std::clamp(period, 7200.0, kSecondsPerDay);
}

}  // namespace

double foldAzimuth(double azimuth) {
    double a = std::fmod(azimuth, 360.0);
    if (a < 0) a += 360.0;
    return a >= 360.0 ? 0.0 : a;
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
                               UnixTime from, UnixTime to) {
    UnixTime margin = lookAround(set);
    UnixTime start = std::max(from - margin, kFirstUsableTime);
    UnixTime end = std::min(to + margin, kLastUsableTime);
    Scanner scanner(set, station, start, end);
    return scanner.run(index, from, to);
}

PassResult findPasses(const std::vector<ElementSet> &sets, const Station &station,
                      const PassSearch &search) {
    std::vector<PassResult> each(sets.size());
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    std::mutex mutex;
    std::condition_variable finished;
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < sets.size();) {
            each[i] = findSatellitePasses(sets[i], i, station, search.from, search.to);
            std::lock_guard lock(mutex);
            ++done;
            finished.notify_one();
        }
    };
    unsigned threads = search.threads ? search.threads : usableProcessors();
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, sets.size()));
    if (threads <= 1) {
        work();
    } else {
        // The calling thread waits and reports while the others search.
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < threads; ++i)
            pool.emplace_back(work);
        std::unique_lock lock(mutex);
        while (done < sets.size()) {
            finished.wait_for(lock, std::chrono::milliseconds(100));
            if (search.progress) {
                std::size_t count = done;
                lock.unlock();  // drawing must not hold up the searching threads
                search.progress(count, sets.size());
                lock.lock();
            }
        }
        lock.unlock();
        for (std::thread &t : pool)
            t.join();
    }
    if (search.progress) search.progress(sets.size(), sets.size());

    PassResult all;
    for (PassResult &r : each) {
        for (Pass &p : r.passes) {
            if (p.maxElevation >= search.minElevation) all.passes.push_back(p);
        }
        all.steady.insert(all.steady.end(), r.steady.begin(), r.steady.end());
    }
    std::sort(all.passes.begin(), all.passes.end(), [](const Pass &a, const Pass &b) {
        return a.aos != b.aos ? a.aos < b.aos : a.satellite < b.satellite;
    });
    return all;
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
