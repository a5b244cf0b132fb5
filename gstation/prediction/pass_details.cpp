// Per-pass details, computed afresh on a found pass: the search itself keeps none of them.
#include "prediction/pass_details.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>

#include "elements/orbit_model.h"
#include "prediction/look.h"
#include "prediction/search_thread.h"

namespace gstation {
namespace {

constexpr double kEdgeTolerance = 1.0;  // s, how finely the visible stretch's ends are found
constexpr int kMostBisections = 64;     // bound: 10 s halves to far below a second long before
// An orbit this round spends at least a quarter of its period out of the earth's shadow.
constexpr double kRoundOrbit = 0.1;

// The library computes only what the details read: the sub-solar point, the shadow and the
// flag of the satellite seen by eye, and the range rate for the Doppler shifts.
constexpr std::uint16_t kSunGroups = KEPVEC_GROUP_SHADOW;
constexpr std::uint16_t kMomentGroups = KEPVEC_GROUP_SHADOW | KEPVEC_GROUP_RANGE_RATE;

bool seen(TrackedSatellite &sat, UnixTime t) {
    return sat.at(t, kSunGroups).Visible != 0;
}

// The instant between a (seen as `aSeen`) and b (the other way) where visibility changes.
UnixTime edge(TrackedSatellite &sat, UnixTime a, UnixTime b, bool aSeen) {
    for (int i = 0; i < kMostBisections && b - a > kEdgeTolerance; ++i) {
        UnixTime mid = 0.5 * (a + b);
        (seen(sat, mid) == aSeen ? a : b) = mid;
    }
    return aSeen ? a : b;  // the side that is seen
}

// What the visibility check keeps of one call of the library.
struct Probe {
    std::size_t index = 0;  // of the sample
    double sunUp = 0.0;     // sine of the sun's elevation at the station
    bool eclipsed = false;
    bool seen = false;
};

// The sine of the sun's elevation at the record's station, the sun at the sub-solar point
// (deg).
double sunUpSine(const SatelliteRecord &r, double declination, double longitude) {
    double dec = declination * kDegree, lon = longitude * kDegree;
    return std::cos(dec) * std::cos(lon) * r.StationUp[0] +
           std::cos(dec) * std::sin(lon) * r.StationUp[1] + std::sin(dec) * r.StationUp[2];
}

double sunUpSine(const SatelliteRecord &r) {
    return sunUpSine(r, r.SunDeclination, r.SunLongitude);
}

double sunElevationOf(double sine) {
    return std::asin(std::clamp(sine, -1.0, 1.0)) / kDegree;
}

PassMoment momentOf(const SatelliteRecord &r) {
    return PassMoment{r.RangeRate, r.SunDeclination, r.SunLongitude, r.Eclipsed != 0,
                      r.Visible != 0};
}

// `m` at the station of the satellite's record.
Probe probeOf(std::size_t index, const TrackedSatellite &sat, const PassMoment &m) {
    return Probe{index, sunUpSine(sat.record(), m.sunDeclination, m.sunLongitude), m.eclipsed,
                 m.visible};
}

// The samples of a pass at whole steps from AOS, then LOS, and the first and last of them
// seen by eye. Only samples that may be seen are computed: between two samples the station's
// sky cannot turn dark when the sun's elevation sine, which changes no faster than
// sunUpRate(), stays above the twilight limit; and a round orbit eclipsed at both ends of
// less than a quarter of its period stays in the shadow between them.
class VisibleSamples {
  public:
    VisibleSamples(TrackedSatellite &sat, const Pass &pass) : sat_(sat), aos_(pass.aos) {
        step_ = std::max(kVisibilityCheckStep,
                         pass.duration() / static_cast<double>(kMostTrackSteps - 1));
        count_ = static_cast<std::size_t>(std::ceil(pass.duration() / step_)) + 1;
        los_ = pass.los;
        const SatelliteRecord &r = sat.record();
        if (r.Eccentricity < kRoundOrbit && r.MeanMotionPerSecond > 0)
            shadowSpan_ = 0.25 * 2 * kPi / r.MeanMotionPerSecond;
        sunRate_ = sunUpRate(r);
    }

    std::size_t count() const { return count_; }
    UnixTime time(std::size_t i) const {
        return i + 1 == count_ ? los_ : aos_ + static_cast<double>(i) * step_;
    }
    Probe probe(std::size_t i) { return probeOf(i, sat_, momentOf(sat_.at(time(i), kSunGroups))); }

    // The first sample seen in (a, b], a not seen. Every sample that may be seen is looked at
    // unless an earlier one is, whatever sample splits the span: `split` (when inside it) or
    // the middle.
    std::optional<Probe> first(const Probe &a, const Probe &b, std::size_t split = 0) {
        if (b.index - a.index <= 1 || hidden(a, b)) return b.seen ? std::optional(b) : std::nullopt;
        Probe mid =
            probe(split > a.index && split < b.index ? split : a.index + (b.index - a.index) / 2);
        std::optional<Probe> found = first(a, mid);
        return found ? found : first(mid, b);
    }

    // The last sample seen in [a, b), b not seen; `split` as for first().
    std::optional<Probe> last(const Probe &a, const Probe &b, std::size_t split = 0) {
        if (b.index - a.index <= 1 || hidden(a, b)) return a.seen ? std::optional(a) : std::nullopt;
        Probe mid =
            probe(split > a.index && split < b.index ? split : a.index + (b.index - a.index) / 2);
        std::optional<Probe> found = last(mid, b);
        return found ? found : last(a, mid);
    }

  private:
    // No instant strictly between the two samples is seen by eye.
    bool hidden(const Probe &a, const Probe &b) const {
        double span = time(b.index) - time(a.index);
        double darkest = 0.5 * (a.sunUp + b.sunUp - sunRate_ * span);
        return darkest >= kTwilightLimit || (a.eclipsed && b.eclipsed && span < shadowSpan_);
    }

    TrackedSatellite &sat_;
    UnixTime aos_, los_;
    double step_ = 0.0;
    std::size_t count_ = 0;
    double shadowSpan_ = 0.0;  // s, 0 where the orbit is not round enough for the rule
    double sunRate_ = 0.0;     // see sunUpRate()
};

// The first and last instants of the pass seen by eye.
void findVisibleStretch(TrackedSatellite &sat, const Pass &pass, const Probe &atAos,
                        const Probe &atLos, bool seenAtTca, PassDetails &d) {
    VisibleSamples samples(sat, pass);
    std::size_t lastIndex = samples.count() - 1;
    Probe aos = atAos, los = atLos;
    aos.index = 0;
    los.index = lastIndex;
    // An end that is lit under a dark sky and yet not seen lies a hair below the horizon (the
    // crossing is found to a tenth of a second): the sample next to it is looked at first,
    // and most often it ends the search there.
    auto belowHorizonOnly = [](const Probe &p) {
        return !p.seen && !p.eclipsed && p.sunUp < kTwilightLimit;
    };
    std::optional<Probe> first =
        aos.seen ? std::optional(aos) : samples.first(aos, los, belowHorizonOnly(aos) ? 1 : 0);
    if (!first) {
        if (seenAtTca) d.visibleFrom = d.visibleTo = pass.tca;
        return;
    }
    std::optional<Probe> last =
        los.seen ? std::optional(los)
                 : samples.last(*first, los, belowHorizonOnly(los) ? lastIndex - 1 : 0);
    std::size_t from = first->index, to = last->index;
    d.visibleFrom =
        from == 0 ? pass.aos : edge(sat, samples.time(from - 1), samples.time(from), false);
    d.visibleTo =
        to == lastIndex ? pass.los : edge(sat, samples.time(to), samples.time(to + 1), true);
}

}  // namespace

double sunElevation(const SatelliteRecord &r) {
    return sunElevationOf(sunUpSine(r));
}

PassDetails passDetails(TrackedSatellite &sat, const Pass &pass, const Radio &radio,
                        const PassMoments *moments) {
    // The library's outputs at AOS, TCA and LOS: those the search kept, else asked anew.
    auto moment = [&](UnixTime t, PassMoment PassMoments::*which) {
        return moments ? moments->*which : momentOf(sat.at(t, kMomentGroups));
    };
    PassDetails d;
    PassMoment tca = moment(pass.tca, &PassMoments::tca);
    d.sunElevationAtTca =
        sunElevationOf(sunUpSine(sat.record(), tca.sunDeclination, tca.sunLongitude));
    PassMoment aos = moment(pass.aos, &PassMoments::aos);
    Probe atAos = probeOf(0, sat, aos);
    // The sine of the sun's elevation changes no faster than sunUpRate(): a sky that is
    // bright at AOS by more than that change over the pass stays bright throughout.
    double sunAtAos = std::sin(sunElevationOf(atAos.sunUp) * kDegree);
    bool bright = sunAtAos - sunUpRate(sat.record()) * pass.duration() > kTwilightLimit;
    std::optional<PassMoment> los;
    if (moments || !bright || radio.downlinkMHz || radio.uplinkMHz)
        los = moment(pass.los, &PassMoments::los);
    auto shifts = [&](std::optional<double> mhz) -> std::optional<DopplerShifts> {
        if (!mhz) return std::nullopt;
        double hz = *mhz * 1e6;
        return DopplerShifts{dopplerShift(hz, aos.rangeRate), dopplerShift(hz, tca.rangeRate),
                             dopplerShift(hz, los->rangeRate)};
    };
    d.downlink = shifts(radio.downlinkMHz);
    d.uplink = shifts(radio.uplinkMHz);
    if (!bright) findVisibleStretch(sat, pass, atAos, probeOf(0, sat, *los), tca.visible, d);
    return d;
}

PassDetails passDetails(const ElementSet &set, const Station &station, const Pass &pass,
                        const Radio &radio) {
    TrackedSatellite sat(set, station);
    return passDetails(sat, pass, radio);
}

std::vector<PassDetails> passDetails(const ElementSet &set, const Station &station,
                                     const std::vector<Pass> &passes, const Radio &radio,
                                     const std::vector<PassMoments> &moments) {
    std::vector<PassDetails> out;
    if (passes.empty()) return out;
    out.reserve(passes.size());
    TrackedSatellite sat(set, station);
    bool kept = moments.size() == passes.size();
    for (std::size_t i = 0; i < passes.size(); ++i)
        out.push_back(passDetails(sat, passes[i], radio, kept ? &moments[i] : nullptr));
    return out;
}

std::vector<PassDetails> allPassDetails(const std::vector<ElementSet> &sets,
                                        const std::vector<Station> &stations,
                                        const std::vector<Pass> &passes, const Radio &radio,
                                        unsigned threads) {
    std::vector<PassDetails> out(passes.size());
    // A pass costs well under a millisecond: a thread for fewer than this many is not worth it.
    constexpr std::size_t kPassesPerThread = 64;
    std::size_t wanted =
        std::min<std::size_t>(searchThreads(threads), passes.size() / kPassesPerThread + 1);
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::vector<std::size_t> left;  // passes of threads that ran out of memory, one each
    left.reserve(wanted);
    auto detail = [&](std::size_t i) {
        const Pass &p = passes[i];
        out[i] = passDetails(sets.at(p.satellite), stations.at(p.station), p, radio);
    };
    // A thread whose allocation fails (a memory limit the stacks have used up) leaves its
    // pass and the rest to the others, and the calling thread does what is left at the end.
    auto work = [&] {
        std::size_t i = passes.size();
        try {
            while ((i = next.fetch_add(1)) < passes.size())
                detail(i);
        } catch (const std::bad_alloc &) {
            std::lock_guard lock(mutex);
            if (i < passes.size()) left.push_back(i);  // within the room reserved
        }
    };
    std::vector<SearchThread> pool;
    try {
        pool.reserve(wanted);
        while (pool.size() + 1 < wanted)
            pool.emplace_back(work);
    } catch (const std::exception &) {
        // No more threads (refused, or no memory for one): the ones started and this one do
        // the rest.
    }
    work();
    for (SearchThread &t : pool)
        t.join();
    for (std::size_t i : left)
        detail(i);
    for (std::size_t i; (i = next.fetch_add(1)) < passes.size();)
        detail(i);
    return out;
}

// The least time between the last step and LOS, s.
constexpr double kNearestToLos = 1.0;

std::vector<TrackStep> steppedTrack(const ElementSet &set, const Station &station, const Pass &pass,
                                    double step, const Radio &radio) {
    if (!(step > 0)) step = 1.0;
    step = std::max(step, pass.duration() / static_cast<double>(kMostTrackSteps - 1));
    TrackedSatellite sat(set, station);
    std::vector<TrackStep> track;
    auto add = [&](UnixTime t) {
        const SatelliteRecord &r = sat.at(t, KEPVEC_GROUP_LOOK | KEPVEC_GROUP_RANGE_RATE);
        TrackStep s{t, foldAzimuth(r.Azimuth), r.Elevation, r.Range, r.RangeRate, {}, {}};
        if (radio.downlinkMHz)
            s.downlinkShift = dopplerShift(*radio.downlinkMHz * 1e6, s.rangeRate);
        if (radio.uplinkMHz) s.uplinkShift = dopplerShift(*radio.uplinkMHz * 1e6, s.rangeRate);
        track.push_back(s);
    };
    // One row per instant: a step less than a second before LOS would show LOS's second twice.
    for (std::size_t i = 0; pass.aos + static_cast<double>(i) * step < pass.los - kNearestToLos;
         ++i)
        add(pass.aos + static_cast<double>(i) * step);
    add(pass.los);
    return track;
}

}  // namespace gstation
