// Per-pass details, computed afresh on a found pass: the search itself keeps none of them.
#include "pass_details.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

#include "look.h"
#include "orbit_model.h"

namespace gstation {
namespace {

constexpr double kEdgeTolerance = 1.0;  // s, how finely the visible stretch's ends are found
constexpr int kMostBisections = 64;     // bound: 10 s halves to far below a second long before
constexpr double kSafety = 1.1;         // margin on the bound of the sun's motion

bool seen(TrackedSatellite &sat, UnixTime t) {
    return sat.at(t).Visible != 0;
}

// The instant between a (seen as `aSeen`) and b (the other way) where visibility changes.
UnixTime edge(TrackedSatellite &sat, UnixTime a, UnixTime b, bool aSeen) {
    for (int i = 0; i < kMostBisections && b - a > kEdgeTolerance; ++i) {
        UnixTime mid = 0.5 * (a + b);
        (seen(sat, mid) == aSeen ? a : b) = mid;
    }
    return aSeen ? a : b;  // the side that is seen
}

std::optional<DopplerShifts> shifts(TrackedSatellite &sat, const Pass &p,
                                    std::optional<double> mhz) {
    if (!mhz) return std::nullopt;
    double hz = *mhz * 1e6;
    return DopplerShifts{dopplerShift(hz, sat.at(p.aos).RangeRate),
                         dopplerShift(hz, sat.at(p.tca).RangeRate),
                         dopplerShift(hz, sat.at(p.los).RangeRate)};
}

}  // namespace

double sunElevation(const SatelliteRecord &r) {
    double dec = r.SunDeclination * kDegree, lon = r.SunLongitude * kDegree;
    double up = std::cos(dec) * std::cos(lon) * r.StationUp[0] +
                std::cos(dec) * std::sin(lon) * r.StationUp[1] + std::sin(dec) * r.StationUp[2];
    return std::asin(std::clamp(up, -1.0, 1.0)) / kDegree;
}

PassDetails passDetails(const ElementSet &set, const Station &station, const Pass &pass,
                        const Radio &radio) {
    TrackedSatellite sat(set, station);
    PassDetails d;
    d.sunElevationAtTca = sunElevation(sat.at(pass.tca));
    d.downlink = shifts(sat, pass, radio.downlinkMHz);
    d.uplink = shifts(sat, pass, radio.uplinkMHz);
    // The sine of the sun's elevation changes no faster than the earth turns: a sky that is
    // bright at AOS by more than that change over the pass stays bright throughout.
    double sunAtAos = std::sin(sunElevation(sat.at(pass.aos)) * kDegree);
    if (sunAtAos - kSafety * kEarthRotation * pass.duration() > kTwilightLimit) return d;
    // Samples at whole steps from AOS, then LOS, computed as they are needed (a pass of days
    // keeps nothing); TCA is checked on its own as well.
    double step =
        std::max(kVisibilityCheckStep, pass.duration() / static_cast<double>(kMostTrackSteps - 1));
    auto count = static_cast<std::size_t>(std::ceil(pass.duration() / step)) + 1;
    auto sample = [&](std::size_t i) {
        return i + 1 == count ? pass.los : pass.aos + static_cast<double>(i) * step;
    };
    std::optional<std::size_t> first, last;
    for (std::size_t i = 0; i < count; ++i) {
        if (!seen(sat, sample(i))) continue;
        if (!first) first = i;
        last = i;
    }
    if (!first && seen(sat, pass.tca)) {
        d.visibleFrom = d.visibleTo = pass.tca;
    } else if (first) {
        d.visibleFrom =
            *first == 0 ? pass.aos : edge(sat, sample(*first - 1), sample(*first), false);
        d.visibleTo =
            *last + 1 == count ? pass.los : edge(sat, sample(*last), sample(*last + 1), true);
    }
    return d;
}

std::vector<PassDetails> allPassDetails(const std::vector<ElementSet> &sets,
                                        const std::vector<Station> &stations,
                                        const std::vector<Pass> &passes, const Radio &radio,
                                        unsigned threads) {
    std::vector<PassDetails> out(passes.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < passes.size();) {
            const Pass &p = passes[i];
            out[i] = passDetails(sets.at(p.satellite), stations.at(p.station), p, radio);
        }
    };
    // A pass costs well under a millisecond: a thread for fewer than this many is not worth it.
    constexpr std::size_t kPassesPerThread = 64;
    std::size_t wanted =
        std::min<std::size_t>(searchThreads(threads), passes.size() / kPassesPerThread + 1);
    std::vector<std::thread> pool;
    try {
        while (pool.size() + 1 < wanted)
            pool.emplace_back(work);
    } catch (const std::system_error &) {
        // No more threads: the ones started and this one do the rest.
    }
    work();
    for (std::thread &t : pool)
        t.join();
    return out;
}

std::vector<TrackStep> steppedTrack(const ElementSet &set, const Station &station, const Pass &pass,
                                    double step, const Radio &radio) {
    if (!(step > 0)) step = 1.0;
    step = std::max(step, pass.duration() / static_cast<double>(kMostTrackSteps - 1));
    TrackedSatellite sat(set, station);
    std::vector<TrackStep> track;
    auto add = [&](UnixTime t) {
        const SatelliteRecord &r = sat.at(t);
        TrackStep s{t, foldAzimuth(r.Azimuth), r.Elevation, r.Range, r.RangeRate, {}, {}};
        if (radio.downlinkMHz)
            s.downlinkShift = dopplerShift(*radio.downlinkMHz * 1e6, s.rangeRate);
        if (radio.uplinkMHz) s.uplinkShift = dopplerShift(*radio.uplinkMHz * 1e6, s.rangeRate);
        track.push_back(s);
    };
    for (std::size_t i = 0; pass.aos + static_cast<double>(i) * step < pass.los; ++i)
        add(pass.aos + static_cast<double>(i) * step);
    add(pass.los);
    return track;
}

}  // namespace gstation
