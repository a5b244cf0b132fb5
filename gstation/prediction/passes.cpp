// The pass search of one satellite: the passes assembled from the crossings the scanner
// found, each finished with its culmination, azimuths and visibility, and the search widened
// until every pass cut by the window has both its ends; and the points of a pass for drawing.
#include <algorithm>
#include <cmath>
#include <vector>

#include "elements/orbit_model.h"
#include "prediction/pass_scanner.h"
#include "prediction/passes.h"

namespace gstation {

namespace pass_search {
namespace {

// A pass between two crossings at most this many coarse steps long rises and falls once.
constexpr double kBriefPass = 3.0;

}  // namespace

// The passes from the crossings in time order, the first open when the search began up.
std::vector<Pass> Scanner::assemble(std::size_t index) {
    // Crossings at the same instant keep the order they were found in: a brief stretch's
    // end taken at the crossing that began it comes after it.
    std::stable_sort(crossings_.begin(), crossings_.end(),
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
    // The ends, the refined tops and the sampled tops are each in time order (the ends in
    // pairs, AOS first, as the passes): the pass's own are found by halving.
    std::size_t k = 0;
    for (std::size_t n = ends_.size() / 2; n > 0;) {
        std::size_t half = n / 2;
        if (ends_[2 * (k + half)].t < p.aos) {
            k += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    Sample aos = ends_[2 * k], los = ends_[2 * k + 1];
    Sample top;
    top.el = -90.0;
    auto peak = std::lower_bound(peaks_.begin(), peaks_.end(), p.aos,
                                 [](const Sample &s, UnixTime t) { return s.t < t; });
    for (; peak != peaks_.end() && peak->t <= p.los; ++peak) {
        if (peak->el > top.el) top = *peak;
    }
    std::vector<const SampledTop *> sampled;
    auto tops = std::upper_bound(sampledTops_.begin(), sampledTops_.end(), p.aos,
                                 [](UnixTime t, const SampledTop &s) { return t < s.after.t; });
    for (; tops != sampledTops_.end() && tops->before.t < p.los; ++tops)
        sampled.push_back(&*tops);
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
    for (Sample *s : {&aos, &top, &los})
        lit(*s);
    p.visible = seenByEye(aos, top, los);
    m = PassMoments{aos.moment(), top.moment(), los.moment()};
    cutAtStart_ = cutAtStart_ || p.aos == start_;
    cutAtEnd_ = cutAtEnd_ || p.los == end_;
    return true;
}

PassResult Scanner::run(std::size_t index, UnixTime from, UnixTime to) {
    scan(to);
    findHidden();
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

}  // namespace pass_search

namespace {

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

PassResult findSatellitePasses(const ElementSet &set, std::size_t index, const Station &station,
                               UnixTime from, UnixTime to, const Horizon &horizon) {
    // A pass still under way at an end of the search is searched again with that end
    // four times farther out, until both its ends are in (at most five more searches).
    UnixTime before = lookAround(set), after = before;
    std::size_t calls = 0;
    for (;;) {
        UnixTime start = std::max(from - before, kFirstUsableTime);
        UnixTime end = std::min(to + after, kLastUsableTime);
        pass_search::Scanner scanner(set, station, horizon, start, end);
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

std::vector<SkyPoint> passTrack(const ElementSet &set, const Station &station, const Pass &pass,
                                double step) {
    TrackedSatellite sat(set, station);
    std::vector<SkyPoint> points;
    auto add = [&](UnixTime t) {
        const SatelliteRecord &r = sat.at(t, KEPVEC_GROUP_LOOK);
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
