// Pass search: against a brute-force scan, the geometry of AOS/TCA/LOS, geostationary
// satellites, the elevation filter and the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "elements/catalogue.h"
#include "elements/utc_time.h"
#include "prediction/passes.h"
#include "prediction/tests/search_fixtures.h"

namespace gstation {
namespace {

using search_fixtures::copy;
using search_fixtures::kFrom;
using search_fixtures::kStation;
using search_fixtures::loadShared;

std::vector<ElementSet> builtin(const std::vector<std::string> &names) {
    return selectSatellites(builtinCatalogue().sets, names, true);
}

// Intervals above the horizon found by sampling every `step` seconds.
struct Interval {
    UnixTime rise, set;  // the first and the last sample above the horizon
    double top;
    UnixTime topTime;
    int visibleSamples = 0;  // samples with the library's visibility flag
};
std::vector<Interval> bruteForce(const ElementSet &set, const Station &station, UnixTime from,
                                 UnixTime to, double step) {
    TrackedSatellite sat(set, station);
    std::vector<Interval> out;
    bool up = false;
    for (UnixTime t = from; t <= to; t += step) {
        const SatelliteRecord &r = sat.at(t);
        double el = r.Elevation;
        if (el > 0 && !up) out.push_back(Interval{t, t, el, t});
        if (el > 0) {
            out.back().set = t;
            out.back().visibleSamples += r.Visible;
            if (el > out.back().top) out.back().top = el, out.back().topTime = t;
        }
        up = el > 0;
    }
    return out;
}

TEST(Passes, FindEveryPassThatABruteForceScanFinds) {
    std::vector<ElementSet> sets = builtin({"ISS", "AO-91", "FO-29", "AO-7", "NOAA 19"});
    PassResult r = findPasses(sets, kStation, PassSearch{kFrom, kFrom + 2 * 86400.0, 0.0, 1});
    for (std::size_t i = 0; i < sets.size(); ++i) {
        for (const Interval &want :
             bruteForce(sets[i], kStation, kFrom, kFrom + 2 * 86400.0, 2.0)) {
            if (want.rise == kFrom || want.set + 2.0 > kFrom + 2 * 86400.0) continue;  // cut off
            auto found = std::find_if(r.passes.begin(), r.passes.end(), [&](const Pass &p) {
                // The crossings are found to a few tenths of a second.
                return p.satellite == i && p.aos <= want.rise + 0.3 && p.los >= want.set - 0.3;
            });
            ASSERT_NE(found, r.passes.end())
                << sets[i].name << " rising at " << formatUtc(want.rise);
            EXPECT_NEAR(found->aos, want.rise, 2.2);
            EXPECT_NEAR(found->los, want.set, 2.2);
            EXPECT_GE(found->maxElevation, want.top - 1e-3);
        }
    }
}

// Every 70th set of the real catalogue (low, medium, high and geostationary orbits) over two
// days against a scan of every second: the same passes, none missed and none merged, AOS and
// LOS within a second, TCA within a second or on a top so flat that a second's scan cannot
// tell (the elevations there agree to a thousandth of a degree).
TEST(Passes, SameAsAScanOfEverySecond) {
    Catalogue cat;
    if (std::string why; !loadShared("satellites-2018.tle", cat, why)) GTEST_SKIP() << why;
    constexpr UnixTime kTo = kFrom + 2 * 86400.0;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < cat.sets.size(); i += 70) {
        const ElementSet &set = cat.sets[i];
        std::vector<Interval> want = bruteForce(set, kStation, kFrom - 86400.0, kTo + 86400.0, 1.0);
        // Up over the whole scan: a satellite with no crossing, which the search lists apart.
        std::erase_if(want, [&](const Interval &w) {
            return w.set < kFrom || w.rise > kTo ||
                   (w.rise == kFrom - 86400.0 && w.set + 1.0 > kTo + 86400.0);
        });
        PassResult got = findSatellitePasses(set, 0, kStation, kFrom, kTo);
        ASSERT_EQ(got.passes.size(), want.size()) << set.label();
        TrackedSatellite sat(set, kStation);
        for (std::size_t k = 0; k < want.size(); ++k) {
            const Pass &p = got.passes[k];
            // An end of the scan is not a crossing (a high orbit's pass may last days).
            if (want[k].rise > kFrom - 86400.0) {
                EXPECT_NEAR(p.aos, want[k].rise - 0.5, 1.0) << set.label() << formatUtc(p.aos);
            }
            if (want[k].set + 1.0 <= kTo + 86400.0) {
                EXPECT_NEAR(p.los, want[k].set + 0.5, 1.0) << set.label() << formatUtc(p.los);
            }
            double atScanTop = copy(sat.at(want[k].topTime).Elevation);
            if (std::abs(p.tca - want[k].topTime) > 1.0) {
                EXPECT_NEAR(p.maxElevation, atScanTop, 1e-3) << set.label() << formatUtc(p.tca);
            }
            EXPECT_GE(p.maxElevation, atScanTop - 0.01) << set.label();
            // Visible means seen by the scan; a pass the search calls not visible is seen
            // for less than the 30 s to which the search narrows the times it checks.
            if (p.visible) {
                EXPECT_GT(want[k].visibleSamples, 0) << set.label() << formatUtc(p.aos);
            } else {
                EXPECT_LT(want[k].visibleSamples, 30) << set.label() << formatUtc(p.aos);
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 100u);
}

// The top of a pass nearly overhead is a sharp point, where a fraction of a second is a tenth
// of a degree: the culmination of every such pass of the real catalogue over five days
// against a scan of every 20th of a second around it (within a second of the scan's, or on
// a top so flat that the elevations agree to a thousandth of a degree).
TEST(Passes, SharpTopsOfPassesOverheadAreFound) {
    Catalogue cat;
    if (std::string why; !loadShared("satellites-2018.tle", cat, why)) GTEST_SKIP() << why;
    PassResult r = findPasses(cat.sets, kStation, PassSearch{kFrom, kFrom + 5 * 86400.0, 75.0});
    ASSERT_GT(r.passes.size(), 20u);
    for (const Pass &p : r.passes) {
        TrackedSatellite sat(cat.sets[p.satellite], kStation);
        double top = -90.0, topTime = 0.0;
        for (UnixTime t = p.tca - 5.0; t <= p.tca + 5.0; t += 0.05) {
            double el = copy(sat.at(t).Elevation);
            if (el > top) top = el, topTime = t;
        }
        std::string what = cat.sets[p.satellite].label() + " " + formatUtc(p.tca);
        EXPECT_GE(p.maxElevation, top - 1e-3) << what;
        if (std::abs(p.maxElevation - top) > 1e-3) {
            EXPECT_NEAR(p.tca, topTime, 1.0) << what;
        }
    }
}

// Passes that only graze the horizon, a few seconds long and under a fifth of a degree high,
// found where the station is about to leave the reach of the orbit's plane for hours: the
// search must not skip ahead from the sample after such a pass before it has seen it.
TEST(Passes, GrazingPassesBeforeALongSkipAreFound) {
    Catalogue cat;
    if (std::string why; !loadShared("satellites-2018.tle", cat, why)) GTEST_SKIP() << why;
    const struct {
        int catalog;
        const char *aos;
    } grazing[] = {
        {28654, "2018-01-21T21:34:30Z"}, {25288, "2018-01-26T03:43:49Z"},
        {37849, "2018-01-22T15:26:11Z"}, {24944, "2018-01-22T08:16:37Z"},
        {35865, "2018-01-26T20:30:19Z"}, {22803, "2018-01-22T14:46:56Z"},
        {21938, "2018-01-23T19:22:19Z"}, {23088, "2018-01-21T17:15:59Z"},
        {22739, "2018-01-26T22:21:48Z"}, {24905, "2018-01-21T06:17:53Z"},
    };
    for (const auto &g : grazing) {
        auto set = std::find_if(cat.sets.begin(), cat.sets.end(),
                                [&](const ElementSet &e) { return e.catalogNumber == g.catalog; });
        ASSERT_NE(set, cat.sets.end()) << g.catalog;
        std::string why;
        UnixTime aos = parseIsoTime(g.aos, why).value();
        PassResult r = findSatellitePasses(*set, 0, kStation, kFrom, kFrom + 7 * 86400.0);
        bool found = std::any_of(r.passes.begin(), r.passes.end(),
                                 [&](const Pass &p) { return std::abs(p.aos - aos) < 2.0; });
        EXPECT_TRUE(found) << set->label() << " rising at " << g.aos;
    }
}

// Passes of highly eccentric orbits last a day or two, and their elevation may rise and fall
// more than once while up (the first set's first pass tops at 83 degrees, then again at 43)
// or dip below the horizon for half an hour between two samples of the search (the second
// set, on the 25th): against a scan of every second over the week.
TEST(Passes, LongPassesOfEccentricOrbitsAgainstAScanOfEverySecond) {
    const struct {
        const char *line1, *line2;
    } sets[] = {
        {"1 C1290U 99040B   18014.96963855  .00000724  00000-0  00000-0 0  9992",
         "2 C1290  72.5414 293.2847 6810782 246.1240 352.7694  0.37807761 16870"},
        {"1 C6552U 00045A   18017.76643366  .00000063  00000-0  00000-0 0  9994",
         "2 C6552 133.5805  87.2363 4686620 164.0363 246.3807  0.44230094  6630"},
    };
    constexpr UnixTime kTo = kFrom + 7 * 86400.0;
    for (const auto &lines : sets) {
        ElementSet set;
        ParseError error;
        ASSERT_TRUE(parseElementLines(lines.line1, lines.line2, set, error)) << error.describe();
        std::vector<Interval> want =
            bruteForce(set, kStation, kFrom - 3 * 86400.0, kTo + 3 * 86400.0, 1.0);
        std::erase_if(want, [&](const Interval &w) { return w.set < kFrom || w.rise > kTo; });
        PassResult got = findSatellitePasses(set, 0, kStation, kFrom, kTo);
        ASSERT_EQ(got.passes.size(), want.size()) << set.label();
        for (std::size_t k = 0; k < want.size(); ++k) {
            const Pass &p = got.passes[k];
            EXPECT_NEAR(p.aos, want[k].rise - 0.5, 1.0) << set.label() << " " << formatUtc(p.aos);
            EXPECT_NEAR(p.los, want[k].set + 0.5, 1.0) << set.label() << " " << formatUtc(p.los);
            EXPECT_GE(p.maxElevation, want[k].top - 0.01) << set.label() << " " << formatUtc(p.aos);
        }
    }
}

TEST(Passes, LowOrbitPassesStartAndEndOnTheHorizonAndPeakAtTca) {
    std::vector<ElementSet> sets = builtin({"ISS", "AO-91"});
    PassResult r = findPasses(sets, kStation, PassSearch{kFrom, kFrom + 86400.0, 0.0, 1});
    ASSERT_GE(r.passes.size(), 8u);
    std::vector<UnixTime> lastLos(sets.size(), 0.0);
    for (const Pass &p : r.passes) {
        TrackedSatellite sat(sets[p.satellite], kStation);
        EXPECT_NEAR(copy(sat.at(p.aos).Elevation), 0.0, 0.01);
        EXPECT_NEAR(copy(sat.at(p.los).Elevation), 0.0, 0.01);
        EXPECT_LT(copy(sat.at(p.aos - 5).Elevation), 0.0);
        EXPECT_LT(copy(sat.at(p.los + 5).Elevation), 0.0);
        EXPECT_NEAR(copy(sat.at(p.tca).Elevation), p.maxElevation, 1e-9);
        for (UnixTime t = p.aos; t <= p.los; t += 5.0) {
            EXPECT_LE(copy(sat.at(t).Elevation), p.maxElevation + 1e-3);
        }
        EXPECT_LT(p.aos, p.tca);
        EXPECT_LT(p.tca, p.los);
        EXPECT_GT(p.aos, lastLos[p.satellite]) << "passes of one satellite overlap";
        lastLos[p.satellite] = p.los;
        EXPECT_NEAR(p.aosAzimuth, foldAzimuth(sat.at(p.aos).Azimuth), 1e-9);
        EXPECT_EQ(p.risesBeforeWindow, p.aos < kFrom);
        EXPECT_EQ(p.setsAfterWindow, p.los > kFrom + 86400.0);
    }
    EXPECT_TRUE(std::is_sorted(r.passes.begin(), r.passes.end(),
                               [](const Pass &a, const Pass &b) { return a.aos < b.aos; }));
}

TEST(Passes, GeostationaryHasNoPassBoundaries) {
    std::vector<ElementSet> sets = builtin({"METEOSAT-10"});
    PassSearch week{kFrom, kFrom + 7 * 86400.0, 0.0, 1};
    PassResult seen = findPasses(sets, kStation, week);
    EXPECT_TRUE(seen.passes.empty());
    ASSERT_EQ(seen.steady.size(), 1u);
    EXPECT_TRUE(seen.steady[0].alwaysUp);
    // The elevation range is that of the whole window (the daily swing of an inclined
    // geostationary orbit, about 2 degrees here), not of the few samples the scan takes.
    for (double days : {7.0, 0.25}) {
        UnixTime to = kFrom + days * 86400.0;
        PassResult r = findPasses(sets, kStation, PassSearch{kFrom, to, 0.0, 1});
        ASSERT_EQ(r.steady.size(), 1u);
        TrackedSatellite sat(sets[0], kStation);
        double low = 90.0, high = -90.0;
        for (UnixTime t = kFrom; t <= to; t += 60.0) {
            low = std::min(low, copy(sat.at(t).Elevation));
            high = std::max(high, copy(sat.at(t).Elevation));
        }
        EXPECT_NEAR(r.steady[0].minElevation, low, 0.01) << days;
        EXPECT_NEAR(r.steady[0].maxElevation, high, 0.01) << days;
        if (days > 1) {
            EXPECT_GT(high - low, 1.0);
        }
    }

    PassResult hidden = findPasses(sets, Station{0.0, 180.0, 0.0}, week);  // far side
    EXPECT_TRUE(hidden.passes.empty());
    ASSERT_EQ(hidden.steady.size(), 1u);
    EXPECT_FALSE(hidden.steady[0].alwaysUp);
}

TEST(Passes, MinimumElevationKeepsOnlyHigherPasses) {
    std::vector<ElementSet> sets = builtin({"NOAA", "ISS"});
    PassResult all = findPasses(sets, kStation, PassSearch{kFrom, kFrom + 86400.0, 0.0, 1});
    PassResult high = findPasses(sets, kStation, PassSearch{kFrom, kFrom + 86400.0, 30.0, 1});
    std::vector<Pass> expected;
    std::copy_if(all.passes.begin(), all.passes.end(), std::back_inserter(expected),
                 [](const Pass &p) { return p.maxElevation >= 30.0; });
    ASSERT_FALSE(expected.empty());
    EXPECT_LT(expected.size(), all.passes.size());
    EXPECT_EQ(high.passes, expected);
}

TEST(Passes, PassCutByTheWindowKeepsItsTrueEnds) {
    std::vector<ElementSet> sets = builtin({"ISS"});
    PassResult day = findPasses(sets, kStation, PassSearch{kFrom, kFrom + 86400.0, 0.0, 1});
    ASSERT_FALSE(day.passes.empty());
    const Pass &p = day.passes.front();
    UnixTime mid = 0.5 * (p.aos + p.los);
    PassResult cut = findPasses(sets, kStation, PassSearch{mid, mid + 600.0, 0.0, 1});
    ASSERT_EQ(cut.passes.size(), 1u);
    EXPECT_TRUE(cut.passes[0].risesBeforeWindow);
    EXPECT_NEAR(cut.passes[0].aos, p.aos, 0.2);
    EXPECT_NEAR(cut.passes[0].los, p.los, 0.2);
}

// A geostationary satellite drifting east by 3.6 degrees a day stays up for weeks: a pass
// that the window cuts still ends on the horizon, not where the search began or stopped.
TEST(Passes, PassOfWeeksCutByTheWindowKeepsItsTrueEnds) {
    ElementSet drifting = builtin({"METEOSAT-10"}).front();
    drifting.meanMotion += 0.01;
    UnixTime from = epochTime(drifting);
    PassResult r = findPasses({drifting}, kStation, PassSearch{from, from + 30 * 86400.0, 0.0, 1});
    ASSERT_FALSE(r.passes.empty());
    EXPECT_TRUE(r.passes.front().risesBeforeWindow);
    TrackedSatellite sat(drifting, kStation);
    for (const Pass &p : r.passes) {
        EXPECT_GT(p.duration(), 20 * 86400.0);
        for (UnixTime end : {p.aos, p.los})
            EXPECT_NEAR(copy(sat.at(end).Elevation), 0.0, 0.01) << formatUtc(end);
        EXPECT_LT(copy(sat.at(p.aos - 3600).Elevation), 0.0);
        EXPECT_LT(copy(sat.at(p.los + 3600).Elevation), 0.0);
    }
}

// Odd orbits from the verification sets (high eccentricity, deep space, decaying) must
// end in bounded time with passes that make sense.
TEST(Passes, HostileOrbitsEndAndStayOrdered) {
    Catalogue cat;
    if (std::string why; !loadShared("SGP4-VER.TLE", cat, why)) GTEST_SKIP() << why;
    for (const ElementSet &s : cat.sets) {
        UnixTime from = epochTime(s);
        PassResult r = findSatellitePasses(s, 0, kStation, from, from + 86400.0);
        for (const Pass &p : r.passes) {
            EXPECT_LE(p.aos, p.tca) << s.label();
            EXPECT_LE(p.tca, p.los) << s.label();
        }
    }
}

// Eccentricity 0.9999999, a valid field: the perigee lies deep inside the earth, and the
// bound of the fastest motion asks for a step far below a rounding step of the time.
TEST(Passes, OrbitThroughTheEarthEnds) {
    ElementSet plunging = builtin({"ISS"}).front();
    plunging.eccentricity = 0.9999999;
    UnixTime from = epochTime(plunging);
    PassResult r = findSatellitePasses(plunging, 0, kStation, from, from + 3 * 86400.0);
    for (const Pass &p : r.passes)
        EXPECT_LE(p.aos, p.los);
}

// Elements no satellite has: an eccentricity next to 1 and a decay far beyond any real one ask
// for a coarse step below the clock's resolution; the search still ends, and soon.
TEST(Passes, ElementsAskingForAVanishingStepStillEnd) {
    const struct {
        const char *what, *line1, *line2;
    } cases[] = {
        {"eccentricity 0.9999999",
         "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
         "2 06251  58.0579  54.0425 9999999 139.1568 221.1854 15.56387291  6776"},
        {"decay 808085 rev/day^2",
         "1 06251U 62025E   06176.82412014  000808085  00000-0  12808-3 0  3985",
         "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"},
    };
    for (const auto &c : cases) {
        ElementSet set;
        ParseError error;
        ASSERT_TRUE(parseElementLines(c.line1, c.line2, set, error)) << error.describe();
        UnixTime from = epochTime(set);
        PassResult r = findSatellitePasses(set, 0, kStation, from, from + 3 * 3600.0);
        for (const Pass &p : r.passes) {
            EXPECT_LE(p.aos, p.tca) << c.what;
            EXPECT_LE(p.tca, p.los) << c.what;
        }
    }
}

}  // namespace
}  // namespace gstation

namespace gstation {
namespace {

TEST(Horizon, InterpolatesBetweenPointsAndAcrossNorth) {
    Horizon mask = Horizon::sorted({{90.0, 10.0}, {270.0, 2.0}, {350.0, 6.0}, {-350.0, 4.0}});
    const struct {
        double azimuth, elevation;
    } cases[] = {
        {90.0, 10.0}, {180.0, 6.0}, {270.0, 2.0}, {310.0, 4.0}, {350.0, 6.0},
        {0.0, 5.0},   {360.0, 5.0}, {-10.0, 6.0}, {10.0, 4.0},  {50.0, 7.0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(mask.at(c.azimuth), c.elevation, 1e-9) << c.azimuth;
    EXPECT_DOUBLE_EQ(mask.lowest(), 2.0);
    EXPECT_EQ(Horizon{}.at(123.0), 0.0);
    EXPECT_EQ(Horizon::constant(7.5).at(200.0), 7.5);
}

// AOS and LOS lie where the elevation meets the horizon at the satellite's azimuth, and a
// horizon raised in one direction shortens only the passes that rise or set there.
TEST(Horizon, PassesBeginAndEndOnTheMask) {
    std::vector<ElementSet> sets = builtin({"ISS", "NOAA 19"});
    PassSearch flat{kFrom, kFrom + 86400.0, 0.0, 1};
    PassSearch raised = flat;
    raised.horizon = Horizon::sorted({{0.0, 0.0}, {90.0, 12.0}, {180.0, 0.0}});
    PassResult low = findPasses(sets, kStation, flat);
    PassResult high = findPasses(sets, kStation, raised);
    ASSERT_FALSE(high.passes.empty());
    for (const Pass &p : high.passes) {
        TrackedSatellite sat(sets[p.satellite], kStation);
        for (UnixTime end : {p.aos, p.los}) {
            const SatelliteRecord &r = sat.at(end);
            EXPECT_NEAR(copy(r.Elevation), raised.horizon.at(copy(r.Azimuth)), 0.02);
        }
        auto same = std::find_if(low.passes.begin(), low.passes.end(), [&](const Pass &q) {
            return q.satellite == p.satellite && q.aos <= p.tca && q.los >= p.tca;
        });
        ASSERT_NE(same, low.passes.end());
        EXPECT_GE(p.aos, same->aos - 0.3);
        EXPECT_LE(p.los, same->los + 0.3);
        if (p.aosAzimuth > 180.0) {
            EXPECT_NEAR(p.aos, same->aos, 0.3);
        }
    }
    EXPECT_LE(high.passes.size(), low.passes.size());
}

// A satellite that goes behind the mask between AOS and LOS makes two passes: a scan of
// every second finds it above the mask throughout every pass the search reports. FO-29
// rises in the south-east and crosses the wall of 25 degrees from 90 to 110 degrees at
// 22.9 degrees from about 05:41:40 to 05:43:00.
TEST(Horizon, APassThatDipsBehindTheMaskIsTwoPasses) {
    Horizon mask = Horizon::sorted(
        {{0, 2}, {80, 2}, {90, 25}, {110, 25}, {120, 3}, {180, 8}, {225, 15}, {270, 5}});
    std::vector<ElementSet> sets = builtinCatalogue().sets;
    PassSearch search{kFrom, kFrom + 86400.0, 0.0, 1};
    search.horizon = mask;
    PassResult r = findPasses(sets, kStation, search);
    ASSERT_FALSE(r.passes.empty());
    for (const Pass &p : r.passes) {
        TrackedSatellite sat(sets[p.satellite], kStation);
        double lowest = 90.0;
        for (UnixTime t = p.aos + 3.0; t < p.los - 3.0; t += 1.0) {
            const SatelliteRecord &s = sat.at(t);
            lowest = std::min(lowest, copy(s.Elevation) - mask.at(copy(s.Azimuth)));
        }
        EXPECT_GT(lowest, -0.01) << sets[p.satellite].label() << " " << formatUtc(p.aos);
    }
    std::vector<Pass> fo29;
    for (const Pass &p : r.passes) {
        UnixTime hour = std::floor((p.aos - kFrom) / 3600.0);
        if (sets[p.satellite].catalogNumber == 24278 && hour == 5)  // the pass of 05:38
            fo29.push_back(p);
    }
    ASSERT_EQ(fo29.size(), 2u);
    EXPECT_NEAR(fo29[0].los, kFrom + 5 * 3600.0 + 41 * 60.0 + 40.0, 15.0);
    EXPECT_NEAR(fo29[1].aos, kFrom + 5 * 3600.0 + 43 * 60.0, 15.0);
    EXPECT_NEAR(fo29[0].losAzimuth, 110.0, 5.0);
    EXPECT_NEAR(fo29[1].aosAzimuth, 100.0, 5.0);

    // The sampling along the passes stays a few times the search's own calls (counts of
    // calls, which do not move with the machine's load), and a horizon of one height
    // has none.
    PassSearch plain{kFrom, kFrom + 86400.0, 0.0, 1};
    PassSearch raised = plain;
    raised.horizon = Horizon::constant(10.0);
    std::size_t base = findPasses(sets, kStation, plain).propagations;
    EXPECT_LT(r.propagations, 6 * base) << r.propagations << " against " << base;
    EXPECT_LT(findPasses(sets, kStation, raised).propagations, base * 3 / 2);
}

}  // namespace
}  // namespace gstation
