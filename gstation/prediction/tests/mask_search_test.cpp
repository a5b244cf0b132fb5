// Pass search over a horizon mask with a narrow tall obstacle against a brute-force scan of
// the elevation above the mask: the same passes, split where they dip behind the obstacle,
// those that only graze the mask, and those that rise behind the obstacle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "elements/catalogue.h"
#include "elements/tle.h"
#include "elements/utc_time.h"
#include "prediction/passes.h"
#include "prediction/tests/search_fixtures.h"

namespace gstation {
namespace {

using search_fixtures::copy;
using search_fixtures::kFrom;
using search_fixtures::kStation;
using search_fixtures::loadShared;
constexpr UnixTime kTo = kFrom + 2 * 86400.0;
constexpr double kGround = 2.0;  // deg: the masks' height away from their obstacles
// The search may miss dips and stretches shorter than this, near AOS and LOS too.
constexpr double kLeastDip = 2.0;  // s
// The crossings are refined to a tenth of a second; the scan's to a ten-thousandth.
constexpr double kCrossingTolerance = 0.2;  // s

double aboveAt(TrackedSatellite &sat, const Horizon &mask, UnixTime t) {
    const SatelliteRecord &r = sat.at(t, KEPVEC_GROUP_LOOK);
    return copy(r.Elevation) - mask.at(copy(r.Azimuth));
}

// The instant between a (above the mask as `up` says) and b where that changes, by halving.
UnixTime edge(TrackedSatellite &sat, const Horizon &mask, UnixTime a, UnixTime b, bool up) {
    while (b - a > 1e-4) {
        UnixTime mid = 0.5 * (a + b);
        ((aboveAt(sat, mask, mid) > 0) == up ? a : b) = mid;
    }
    return 0.5 * (a + b);
}

// The least (sign 1) or greatest (-1) elevation above the mask in [a, b], by thirds.
UnixTime extremeAt(TrackedSatellite &sat, const Horizon &mask, UnixTime a, UnixTime b,
                   double sign) {
    while (b - a > 1e-3) {
        UnixTime l = a + (b - a) / 3, r = b - (b - a) / 3;
        if (sign * aboveAt(sat, mask, l) < sign * aboveAt(sat, mask, r)) {
            b = r;
        } else {
            a = l;
        }
    }
    return 0.5 * (a + b);
}

struct Stretch {
    UnixTime rise, set;
};

// The stretches above the mask from a scan of every second, finer where the elevation above
// the mask comes within a few tenths of a degree of it between two samples (a brief dip or
// a brief pass there), each end found to a ten-thousandth of a second.
std::vector<Stretch> scanAbove(const ElementSet &set, const Horizon &mask, UnixTime from,
                               UnixTime to) {
    TrackedSatellite sat(set, kStation);
    std::vector<UnixTime> edges;
    double older = aboveAt(sat, mask, from), previous = aboveAt(sat, mask, from + 1.0);
    bool upAtStart = older > 0;
    auto crossed = [&](UnixTime a, UnixTime b, double va, double vb) {
        if ((va > 0) != (vb > 0)) edges.push_back(edge(sat, mask, a, b, va > 0));
    };
    crossed(from, from + 1.0, older, previous);
    for (UnixTime t = from + 2.0; t <= to; t += 1.0) {
        double now = aboveAt(sat, mask, t);
        // Near the mask at a sampled extreme: its side of the mask may differ.
        bool split = false;
        for (double sign : {1.0, -1.0}) {
            bool turn = sign * previous <= sign * older && sign * previous < sign * now;
            if (split || !turn || !(sign * previous > 0 && sign * previous < 0.3)) continue;
            UnixTime x = extremeAt(sat, mask, t - 2.0, t, sign);
            double vx = aboveAt(sat, mask, x);
            if ((vx > 0) == (previous > 0)) continue;
            crossed(t - 2.0, x, older, vx);
            crossed(x, t, vx, now);
            split = true;
        }
        if (!split) crossed(t - 1.0, t, previous, now);
        older = split ? now : previous;
        previous = now;
    }
    std::vector<Stretch> out;
    UnixTime rise = upAtStart ? from : 0.0;
    bool up = upAtStart;
    for (UnixTime e : edges) {
        if (up) out.push_back(Stretch{rise, e});
        rise = e;
        up = !up;
    }
    if (up) out.push_back(Stretch{rise, to});
    return out;
}

// Stretches in time order with the gaps shorter than `least` closed.
template <typename T>
std::vector<Stretch> closeShortGaps(const std::vector<T> &in, double least = kLeastDip) {
    std::vector<Stretch> out;
    for (const T &s : in) {
        Stretch x{s.rise, s.set};
        if (!out.empty() && x.rise - out.back().set < least) {
            out.back().set = x.set;
        } else {
            out.push_back(x);
        }
    }
    return out;
}

struct Found {
    UnixTime rise, set;
};

// The passes of one set over [from, to] against the scan: each the same as a stretch of the
// scan, and every stretch found but those shorter than kLeastDip (counted in `brief`). The
// number of stretches found.
std::size_t compareSet(const ElementSet &set, const Horizon &mask, UnixTime from, UnixTime to,
                       const PassResult &got, int &brief) {
    std::vector<Found> found;
    for (const Pass &p : got.passes)
        found.push_back(Found{p.aos, p.los});
    std::vector<Stretch> have = closeShortGaps(found);
    auto same = [&](UnixTime a, UnixTime b) { return std::abs(a - b) <= kCrossingTolerance; };
    // A dip whose length lies within the crossings' tolerance of kLeastDip may be closed or
    // not: the scan's is closed unless the search has it too.
    std::vector<Stretch> scanned = closeShortGaps(
        scanAbove(set, mask, from - 86400.0, to + 86400.0), kLeastDip - 2 * kCrossingTolerance);
    std::vector<Stretch> want;
    for (const Stretch &s : scanned) {
        bool close = !want.empty() && s.rise - want.back().set < kLeastDip + 2 * kCrossingTolerance;
        bool kept = close && std::any_of(have.begin(), have.end(), [&](const Stretch &x) {
                        return same(x.set, want.back().set);
                    });
        if (close && !kept) {
            want.back().set = s.set;
        } else {
            want.push_back(s);
        }
    }
    // Compared inside the window: a pass cut by its end may have parts outside it.
    auto outside = [&](const Stretch &w) { return w.rise < from || w.set > to; };
    std::erase_if(want, outside);
    std::erase_if(have, outside);
    std::vector<bool> matched(have.size(), false);
    std::size_t compared = 0;
    for (const Stretch &w : want) {
        auto h = std::find_if(have.begin(), have.end(), [&](const Stretch &x) {
            return same(x.rise, w.rise) && same(x.set, w.set);
        });
        if (h != have.end()) {
            matched[static_cast<std::size_t>(h - have.begin())] = true;
            ++compared;
            continue;
        }
        bool short_ = w.set - w.rise < kLeastDip;
        EXPECT_TRUE(short_) << set.label() << ": the stretch from " << formatUtc(w.rise) << " to "
                            << formatUtc(w.set) << " is not found";
        brief += short_;
    }
    for (std::size_t k = 0; k < have.size(); ++k) {
        EXPECT_TRUE(matched[k]) << set.label() << ": the pass from " << formatUtc(have[k].rise)
                                << " to " << formatUtc(have[k].set) << " is not the scan's";
    }
    return compared;
}

// Every 30th set of the real catalogue over two days over `mask`: every pass the search finds
// is a stretch of the scan with the same ends, and every stretch of the scan is found, dips
// behind the obstacles included, those that rise and hide again behind an obstacle between
// two coarse samples, and passes whose highest point lies behind one; only stretches shorter
// than kLeastDip may go unseen.
void compareWithScan(const Catalogue &cat, const Horizon &mask) {
    int dips = 0, grazing = 0, behind = 0, brief = 0;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < cat.sets.size(); i += 30) {
        const ElementSet &set = cat.sets[i];
        PassResult got = findSatellitePasses(set, 0, kStation, kFrom, kTo, mask);
        compared += compareSet(set, mask, kFrom, kTo, got, brief);
        TrackedSatellite sat(set, kStation);
        for (std::size_t k = 0; k < got.passes.size(); ++k) {
            const Pass &p = got.passes[k];
            double aosElevation = copy(sat.at(p.aos).Elevation);
            bool first = k == 0 || p.aos - got.passes[k - 1].los > 600.0;
            if (first && aosElevation > kGround + 3.0) ++behind;
            if (p.maxElevation - mask.at(p.tcaAzimuth) < 0.5) ++grazing;
            if (k + 1 < got.passes.size() && got.passes[k + 1].aos - p.los < 600.0) ++dips;
        }
    }
    EXPECT_GT(compared, 300u);
    // The cases the mask is there for, each seen a few times.
    EXPECT_GE(dips, 10);
    EXPECT_GE(grazing, 10);
    EXPECT_GE(behind, 1);
    std::printf(
        "%zu passes the same as the scan's: %d split by a dip, %d grazing the mask, "
        "%d rising behind an obstacle; %d stretches shorter than %.0f s not found\n",
        compared, dips, grazing, behind, brief, kLeastDip);
}

// A mast 45 degrees tall from 131 to 135 degrees.
Horizon mastMask() {
    return Horizon::sorted({{0, kGround}, {130, kGround}, {131, 45}, {135, 45}, {136, kGround}});
}

// The bench's mask of trees and buildings: a wall of 25 degrees to the east, lower trees
// elsewhere.
Horizon treesAndBuildings() {
    return Horizon::sorted(
        {{0, 2}, {80, 2}, {90, 25}, {110, 25}, {120, 3}, {180, 8}, {225, 15}, {270, 5}});
}

struct MaskCase {
    const char *name;
    Horizon mask;
};

TEST(MaskSearch, SameAsAScanOfTheElevationAboveTheMask) {
    Catalogue cat;
    if (std::string why; !loadShared("satellites-2018.tle", cat, why)) GTEST_SKIP() << why;
    const MaskCase cases[] = {
        {"a mast 45 degrees tall from 131 to 135 degrees", mastMask()},
        {"spikes of 20 to 40 degrees, a degree wide at their foot, every 45 degrees",
         Horizon::sorted({{20, kGround},  {20.5, 20},     {21, kGround},  {65, kGround},
                          {65.5, 40},     {66, kGround},  {110, kGround}, {110.5, 30},
                          {111, kGround}, {155, kGround}, {155.5, 25},    {156, kGround},
                          {200, kGround}, {200.5, 35},    {201, kGround}, {245, kGround},
                          {245.5, 20},    {246, kGround}, {290, kGround}, {290.5, 40},
                          {291, kGround}, {335, kGround}, {335.5, 30},    {336, kGround}})},
    };
    for (const MaskCase &c : cases) {
        SCOPED_TRACE(c.name);
        compareWithScan(cat, c.mask);
    }
}

// Passes a scan that refines one crossing between two coarse samples loses over a mask of
// trees and buildings: one whose highest point lies behind a wall while it is above the mask
// elsewhere, and stretches that rise and hide again behind a wall between two samples, next
// to a pass; the stretch is listed, and the set's day is the same as the scan's.
TEST(MaskSearch, PassesBetweenCoarseSamplesFound) {
    Catalogue cat;
    if (std::string why; !loadShared("satellites-2018.tle", cat, why)) GTEST_SKIP() << why;
    const Horizon trees = treesAndBuildings();
    const Horizon mast = mastMask();
    struct Lost {
        int catalogNumber;
        const Horizon &mask;
        UnixTime aos, los;  // s from the start of the day, to within a second
    };
    const Lost cases[] = {
        {42861, trees, 77866, 78069},  // 21:37:46 to 21:41:09, its top behind a wall
        {12465, trees, 1023, 1202},    // 00:17:03 to 00:20:02, beside a pass behind a wall
        {37214, mast, 6784, 6885},     // 01:53:04 to 01:54:45, beside a pass behind the mast
    };
    for (const Lost &c : cases) {
        auto set = std::find_if(cat.sets.begin(), cat.sets.end(), [&](const ElementSet &s) {
            return s.catalogNumber == c.catalogNumber;
        });
        ASSERT_NE(set, cat.sets.end()) << c.catalogNumber;
        SCOPED_TRACE(set->label());
        PassResult got = findSatellitePasses(*set, 0, kStation, kFrom, kFrom + 86400.0, c.mask);
        UnixTime aos = kFrom + c.aos, los = kFrom + c.los;
        bool listed = std::any_of(got.passes.begin(), got.passes.end(), [&](const Pass &p) {
            return std::abs(p.aos - aos) < 1.0 && std::abs(p.los - los) < 1.0;
        });
        EXPECT_TRUE(listed) << "no pass from " << formatUtc(aos) << " to " << formatUtc(los);
        int brief = 0;
        compareSet(*set, c.mask, kFrom, kFrom + 86400.0, got, brief);
    }
}

// A stretch above the mask of about a second where a pass ends at a corner of the mask, found
// between a sample below and the pass's end while the dips are looked for: no crossing left
// over from it may hold the pass open until the next one sets (once one did, over 93 minutes
// and the next pass). The week is the pass list's, whose coarse samples meet that stretch.
TEST(MaskSearch, BriefStretchAtAPassEndKeepsThePassesAfterIt) {
    Catalogue cat;
    if (std::string why; !loadShared("satellites-2018.tle", cat, why)) GTEST_SKIP() << why;
    const Horizon trees = treesAndBuildings();
    auto set = std::find_if(cat.sets.begin(), cat.sets.end(),
                            [](const ElementSet &s) { return s.catalogNumber == 41935; });
    ASSERT_NE(set, cat.sets.end());
    SCOPED_TRACE(set->label());
    UnixTime to = kFrom + 7 * 86400.0;
    PassResult got = findSatellitePasses(*set, 0, kStation, kFrom, to, trees);
    for (const Pass &p : got.passes)
        EXPECT_LT(p.los - p.aos, 1200.0) << "the pass from " << formatUtc(p.aos);
    int brief = 0;
    compareSet(*set, trees, kFrom, to, got, brief);
}

// A set whose coarse pair before a pass holds the pass's start, a dip behind the building and
// its end, and whose crossing between them lands on the dip's start (a copy of HORYU 2 made by
// gstation_generate_catalogue, its node and mean anomaly turned): once that crossing reopened
// the pass there after the dip was found, and the pass ran on across a dip of 205 s.
TEST(MaskSearch, CrossingAtADipsStartDoesNotReopenThePass) {
    ParseResult parsed = parseElementSets(
        "HORYU 2 #8\n"
        "1 A8445U 12025D   18016.94756992  .00000210  00000-0  39045-4 0  9996\n"
        "2 A8445  98.3746  57.5892 0010808 324.3603  15.6882 14.75486827305408\n",
        "copy");
    ASSERT_EQ(parsed.sets.size(), 1u);
    const ElementSet &set = parsed.sets.front();
    const Horizon trees = treesAndBuildings();
    UnixTime to = kFrom + 7 * 86400.0;
    PassResult got = findSatellitePasses(set, 0, kStation, kFrom, to, trees);
    UnixTime dipStart = kFrom + 6 * 86400.0 + 64038.2;  // 2018-01-27 17:47:18
    bool split = std::any_of(got.passes.begin(), got.passes.end(),
                             [&](const Pass &p) { return std::abs(p.los - dipStart) < 1.0; });
    EXPECT_TRUE(split) << "no pass ends at " << formatUtc(dipStart);
    int brief = 0;
    compareSet(set, trees, kFrom, to, got, brief);
}

}  // namespace
}  // namespace gstation
