// What the pass list is built from beyond the search: satellite choice, the orbit check, the
// per-pass details, local times, hostile text and horizon masks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "elements/catalogue.h"
#include "prediction/horizon_mask.h"
#include "prediction/look.h"
#include "prediction/orbit_check.h"
#include "prediction/pass_details.h"
#include "prediction/tests/search_fixtures.h"
#include "reports/text_safety.h"
#include "reports/time_display.h"
#include "test_support.h"

namespace gstation {
namespace {

using search_fixtures::copy;
using search_fixtures::kFrom;
using search_fixtures::kStation;

std::vector<ElementSet> builtinSets() {
    return builtinCatalogue().sets;
}

ElementSet renamed(ElementSet s, std::string name, int catalog) {
    s.name = std::move(name);
    s.catalogNumber = catalog;
    return s;
}

// The built-in sets plus names that a loose match would confuse with them.
std::vector<ElementSet> crowdedCatalogue() {
    std::vector<ElementSet> sets = builtinSets();
    sets.push_back(renamed(sets[0], "SWISSCUBE", 35932));
    sets.push_back(renamed(sets[0], "ISS DEB", 44001));
    sets.push_back(renamed(sets[0], "TEST OBJECT", 270002));  // alpha-5 T0002
    sets.push_back(renamed(sets[0], "AO-07 TWIN", 7531));     // a leading zero
    sets.push_back(renamed(sets[0], "NOAA 2 [-]", 4793));     // punctuation after a number
    sets.push_back(renamed(sets[0], "NEWSAT", 123456));       // six digits, past alpha-5's
    sets.push_back(renamed(sets[0], "FARSAT", 987654321));    // nine digits
    return sets;
}

std::vector<std::string> namesChosen(const std::vector<std::string> &selectors,
                                     bool allMatches = false) {
    std::vector<std::string> out;
    for (const ElementSet &s : selectSatellites(crowdedCatalogue(), selectors, allMatches))
        out.push_back(s.label());
    return out;
}

TEST(SatelliteChoice, WholeNamesWinAndPartsStartAtAWord) {
    using Names = std::vector<std::string>;
    const struct {
        const char *selector;
        Names want;
    } cases[] = {
        {"ISS", {"ISS (ZARYA)"}},         // the part before the parentheses: not SWISSCUBE
        {"AO-7", {"OSCAR 7 (AO-7)"}},     // the part in parentheses: not AO-73
        {"ao 91", {"FOX-1B (AO-91)"}},    // blanks and case ignored
        {"NOAA19", {"NOAA 19"}},          // ... and the blank in the name
        {"noaa-19", {"NOAA 19"}},         // ... and hyphens
        {"zarya", {"ISS (ZARYA)"}},       // the part in parentheses alone
        {"cube", {}},                     // no word starts with it: matches nothing
        {"FUNC", {"FUNCUBE-1 (AO-73)"}},  // a word's start
        {"deb", {"ISS DEB"}},             // a later word's start
        {"25544", {"ISS (ZARYA)"}},       // catalog number
        {"T0002", {"TEST OBJECT"}},       // alpha-5 catalog number
        {"t0002", {"TEST OBJECT"}},
        {"AO-07", {"OSCAR 7 (AO-7)"}},  // a number compares as a number
        {"OSCAR 007", {"OSCAR 7 (AO-7)"}},
        {"AO 7 twin", {"AO-07 TWIN"}},  // and in the file's name too
        {"AO-73", {"FUNCUBE-1 (AO-73)"}},
        {"ISS ZARYA", {"ISS (ZARYA)"}},  // punctuation is like a blank
        {"iss.zarya", {"ISS (ZARYA)"}},
        {"NOAA 2", {"NOAA 2 [-]"}},  // the whole name
        {"NOAA 1", {}},              // never the start of NOAA 15, 18 or 19
        {"so_50", {"SAUDISAT 1C (SO-50)"}},
        {"123456", {"NEWSAT"}},  // catalog numbers of six to nine digits
        {"000123456", {"NEWSAT"}},
        {"987654321", {"FARSAT"}},
        {"NOAA", {}},  // starts three names: an error, not a pick
        {"FO", {}},    // FO-29 and FOX-1B, FOX-1D
    };
    for (const auto &c : cases) {
        if (c.want.empty()) {
            EXPECT_THROW(namesChosen({c.selector}), std::runtime_error) << c.selector;
        } else {
            EXPECT_EQ(namesChosen({c.selector}), c.want) << c.selector;
        }
    }
}

// A selector that starts the names of several satellites is refused with their list, and
// taken whole with --all-matches; numbers still compare as numbers there.
TEST(SatelliteChoice, SeveralSatellitesOnlyWithAllMatches) {
    try {
        namesChosen({"NOAA"});
        FAIL() << "NOAA was taken";
    } catch (const std::runtime_error &e) {
        std::string why = e.what();
        for (const char *listed : {"NOAA 15 (25338)", "NOAA 18 (28654)", "NOAA 19 (33591)",
                                   "NOAA 2 [-] (4793)", "--all-matches"})
            EXPECT_NE(why.find(listed), std::string::npos) << listed << ": " << why;
    }
    using Names = std::vector<std::string>;
    EXPECT_EQ(namesChosen({"NOAA"}, true), (Names{"NOAA 15", "NOAA 18", "NOAA 19", "NOAA 2 [-]"}));
    EXPECT_EQ(namesChosen({"AO-7"}, true), (Names{"OSCAR 7 (AO-7)"}));
    EXPECT_EQ(namesChosen({"FOX"}, true), (Names{"FOX-1B (AO-91)", "FOX-1D (AO-92)"}));
}

TEST(SatelliteChoice, NoMatchNamesTheNearest) {
    try {
        namesChosen({"NOAA 91"});
        FAIL() << "NOAA 91 matched";
    } catch (const std::runtime_error &e) {
        std::string why = e.what();
        EXPECT_NE(why.find("'NOAA 91'"), std::string::npos) << why;
        EXPECT_NE(why.find("NOAA 19"), std::string::npos) << why;
    }
}

ElementSet parsed(const char *line1, const char *line2) {
    ElementSet set;
    ParseError error;
    EXPECT_TRUE(parseElementLines(line1, line2, set, error)) << error.describe();
    return set;
}

TEST(OrbitCheck, ClassesOfKnownOrbits) {
    std::vector<ElementSet> sets = builtinSets();
    auto byName = [&](const char *name) { return selectSatellites(sets, {name}).front(); };
    ElementSet molniya = byName("ISS"), navigation = byName("ISS");
    molniya.meanMotion = 2.006, molniya.eccentricity = 0.7;          // 12 h, apogee near 40000 km
    navigation.meanMotion = 2.0056, navigation.eccentricity = 0.01;  // 12 h, near-circular
    const struct {
        ElementSet set;
        OrbitClass want;
        double periodMinutes;
    } cases[] = {{byName("ISS"), OrbitClass::Low, 92.65},
                 {byName("METEOSAT"), OrbitClass::Geostationary, 1436.1},
                 {molniya, OrbitClass::High, 717.8},
                 {navigation, OrbitClass::Medium, 718.0}};
    for (const auto &c : cases) {
        OrbitFacts f = orbitFacts(c.set);
        EXPECT_EQ(f.orbitClass, c.want) << c.set.label() << " " << orbitClassName(f.orbitClass);
        EXPECT_NEAR(f.period / 60, c.periodMinutes, 0.2) << c.set.label();
    }
    EXPECT_NEAR(orbitFacts(byName("ISS")).perigeeHeight, 400, 25);  // of the equatorial radius
}

TEST(OrbitCheck, SoundSetsPassAndUnsoundOnesAreNamed) {
    for (const ElementSet &s : builtinSets())
        EXPECT_FALSE(orbitProblem(s, kFrom, kFrom + 366 * 86400.0)) << s.label();
    const struct {
        const char *what, *line1, *line2, *reason;
    } cases[] = {
        {"perigee inside the earth",
         "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
         "2 06251  58.0579  54.0425 9999999 139.1568 221.1854 15.56387291  6776", "perigee"},
        {"a huge derivative",
         "1 06251U 62025E   06176.82412014  000808085  00000-0  12808-3 0  3985",
         "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774", "derivative"},
    };
    for (const auto &c : cases) {
        ElementSet set = parsed(c.line1, c.line2);
        UnixTime epoch = epochTime(set);
        auto problem = orbitProblem(set, epoch, epoch + 3600);
        ASSERT_TRUE(problem) << c.what;
        EXPECT_FALSE(problem->decayed) << c.what;
        EXPECT_NE(problem->why.find(c.reason), std::string::npos) << problem->why;
    }
}

// A set in its last days (a real one of January 2018): fine at its epoch, decayed in the
// model a few hours later, and flagged for any window that reaches that.
TEST(OrbitCheck, DecayIsFoundInTheWindowThatReachesIt) {
    ElementSet set =
        parsed("1 24794U 97020C   17357.29133070  .33479621 -16083-5  31051-3 0  9994",
               "2 24794  86.3482 237.4619 0038730  97.6871 263.3574 16.47860342 80605");
    UnixTime epoch = epochTime(set);
    EXPECT_FALSE(orbitProblem(set, epoch, epoch + 3600));
    auto problem = orbitProblem(set, epoch, epoch + 2 * 86400.0);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->decayed);
    EXPECT_NE(problem->why.find("2017-12-23"), std::string::npos) << problem->why;
    // The model's own heights over the orbit after the window's end dip below the floor.
    TrackedSatellite sat(set, kStation);
    double lowest = 1e9;
    for (UnixTime t = epoch + 2 * 86400.0; t < epoch + 2 * 86400.0 + 5400; t += 10)
        lowest = std::min(lowest, static_cast<double>(sat.at(t).Height));
    EXPECT_LT(lowest, kLowestPerigee);
}

}  // namespace
}  // namespace gstation

namespace gstation {
namespace {

struct PassFixture : ::testing::Test {
    void SetUp() override {
        sets = builtinSets();
        passes = findPasses(sets, kStation, PassSearch{kFrom, kFrom + 86400.0, 0.0, 2}).passes;
    }
    std::vector<ElementSet> sets;
    std::vector<Pass> passes;
};

using PassDetail = PassFixture;

// The visible stretch's ends are seen by eye, and a couple of seconds outside them not.
TEST_F(PassDetail, VisibleStretchEndsWhereTheLibrarySaysSeenByEye) {
    std::size_t checked = 0;
    for (const Pass &p : passes) {
        PassDetails d = passDetails(sets[p.satellite], kStation, p, {});
        if (!d.visibleFrom) continue;
        ++checked;
        ASSERT_TRUE(d.visibleTo);
        EXPECT_LE(p.aos, *d.visibleFrom);
        EXPECT_LE(*d.visibleFrom, *d.visibleTo);
        EXPECT_LE(*d.visibleTo, p.los);
        TrackedSatellite sat(sets[p.satellite], kStation);
        EXPECT_TRUE(sat.at(*d.visibleFrom).Visible) << formatUtc(*d.visibleFrom);
        EXPECT_TRUE(sat.at(*d.visibleTo).Visible) << formatUtc(*d.visibleTo);
        if (*d.visibleFrom - 2 > p.aos) {
            EXPECT_FALSE(sat.at(*d.visibleFrom - 2).Visible) << formatUtc(*d.visibleFrom);
        }
        if (*d.visibleTo + 2 < p.los) {
            EXPECT_FALSE(sat.at(*d.visibleTo + 2).Visible) << formatUtc(*d.visibleTo);
        }
    }
    EXPECT_GT(checked, 5u);  // a January day at 52 degrees north has many dark hours
}

// Spread over threads, the details are those of one pass at a time, in the passes' order.
TEST_F(PassDetail, ThreadsGiveTheSameDetails) {
    std::vector<PassDetails> all = allPassDetails(sets, {kStation}, passes, {145.8, {}}, 4);
    ASSERT_EQ(all.size(), passes.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
        PassDetails one = passDetails(sets[passes[i].satellite], kStation, passes[i], {145.8, {}});
        EXPECT_EQ(all[i].visibleFrom, one.visibleFrom);
        EXPECT_EQ(all[i].sunElevationAtTca, one.sunElevationAtTca);
        EXPECT_EQ(all[i].downlink->tca, one.downlink->tca);
    }
}

// An approaching satellite is heard high, a receding one low; the shifts scale with the
// frequency; at TCA the range rate passes through zero.
TEST_F(PassDetail, DopplerShiftsAtAosTcaAndLos) {
    for (const Pass &p : passes) {
        if (p.maxElevation < 20 || p.risesBeforeWindow || p.setsAfterWindow) continue;
        PassDetails d = passDetails(sets[p.satellite], kStation, p, Radio{145.8, 437.0});
        ASSERT_TRUE(d.downlink && d.uplink);
        EXPECT_GT(d.downlink->aos, 1000.0) << sets[p.satellite].label();
        EXPECT_LT(d.downlink->los, -1000.0);
        EXPECT_LT(std::abs(d.downlink->tca), 0.2 * d.downlink->aos);
        EXPECT_NEAR(d.uplink->aos / d.downlink->aos, 437.0 / 145.8, 1e-9);
        EXPECT_NEAR(d.uplink->los / d.downlink->los, 437.0 / 145.8, 1e-9);
    }
    EXPECT_FALSE(passDetails(sets[0], kStation, passes[0], {}).downlink);
}

// The sun at 52 N on 21 January (declination -20.0 deg): 18 deg high at its noon (11:53 UTC at
// 4.5 E, with the equation of time) and 58 deg down at midnight.
TEST(SunElevation, NoonAndMidnightOfAJanuaryDay) {
    TrackedSatellite sat(builtinSets()[0], kStation);
    EXPECT_NEAR(sunElevation(sat.at(kFrom + 11 * 3600 + 53 * 60)), 18.0, 0.5);
    EXPECT_NEAR(sunElevation(sat.at(kFrom - 7 * 60)), -58.0, 0.5);
}

TEST_F(PassDetail, SteppedTrackRunsFromAosToLosAtTheStep) {
    const Pass &p = passes.front();
    std::vector<TrackStep> steps = steppedTrack(sets[p.satellite], kStation, p, 30.0, {145.8, {}});
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(std::ceil(p.duration() / 30.0)) + 1);
    EXPECT_EQ(steps.front().time, p.aos);
    EXPECT_EQ(steps.back().time, p.los);
    for (std::size_t i = 1; i + 1 < steps.size(); ++i) {
        EXPECT_DOUBLE_EQ(steps[i].time - steps[i - 1].time, 30.0);
        EXPECT_GT(steps[i].elevation, 0.0);
        EXPECT_LE(steps[i].elevation, p.maxElevation + 1e-6);
        EXPECT_NEAR(*steps[i].downlinkShift, dopplerShift(145.8e6, steps[i].rangeRate), 1e-9);
        EXPECT_FALSE(steps[i].uplinkShift);
    }
    // A step far below the pass's length is widened to keep the steps bounded.
    EXPECT_LE(steppedTrack(sets[p.satellite], kStation, p, 1e-6, {}).size(), kMostTrackSteps);
}

// One step per instant: whatever the step, no step falls within a second of LOS, so that no
// table shows LOS's second twice.
TEST_F(PassDetail, NoStepLiesWithinASecondOfLos) {
    for (const Pass &p : passes) {
        for (double step = 1.0; step <= 60.0; step += 0.7) {
            std::vector<TrackStep> steps = steppedTrack(sets[p.satellite], kStation, p, step, {});
            ASSERT_GE(steps.size(), 2u);
            EXPECT_EQ(steps.back().time, p.los);
            EXPECT_GE(steps.back().time - steps[steps.size() - 2].time, 1.0) << step;
        }
    }
}

bool haveZone(const char *name) {
    return std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / name);
}

TEST(TimeDisplayTest, UtcAndNamedZonesWithTheirSummerTime) {
    TimeDisplay utc;
    EXPECT_EQ(utc.dateTime(kFrom + 3661), "2018-01-21 01:01:01");
    EXPECT_EQ(utc.iso(kFrom), "2018-01-21T00:00:00Z");
    EXPECT_EQ(utc.zoneName(kFrom), "UTC");
    if (!haveZone("Europe/Amsterdam")) GTEST_SKIP() << "no zone database (Debian tzdata)";
    {
        ScopedTimeZone zone("Europe/Amsterdam");
        TimeDisplay local = TimeDisplay::local();
        EXPECT_EQ(local.dateTime(kFrom), "2018-01-21 01:00:00");
        EXPECT_EQ(local.iso(kFrom), "2018-01-21T01:00:00+01:00");
        EXPECT_EQ(local.zoneName(kFrom), "CET");
        UnixTime july = kFrom + 170 * 86400.0;  // 2018-07-10
        EXPECT_EQ(local.iso(july), "2018-07-10T02:00:00+02:00");
        EXPECT_EQ(local.zoneName(july), "CEST");
        EXPECT_EQ(local.clock(kFrom - 1), "00:59:59");
    }
    if (haveZone("America/St_Johns")) {  // an offset of hours and a half
        ScopedTimeZone zone("America/St_Johns");
        EXPECT_EQ(TimeDisplay::local().iso(kFrom), "2018-01-20T20:30:00-03:30");
    }
    for (const char *bad : {"Nowhere/Land", "../../etc/passwd", "/etc/localtime", ""})
        EXPECT_THROW(ScopedTimeZone{bad}, std::invalid_argument) << bad;
}

// The CSV appends its times in place: the same text as iso(), after what is there, in UTC
// and in a zone, inside and outside the years of four digits.
TEST(TimeDisplayTest, AppendedIsoIsTheIsoText) {
    const UnixTime instants[] = {kFrom,
                                 kFrom + 0.5,
                                 kFrom - 0.5,
                                 kFrom + 86399.6,
                                 0.0,
                                 -1.0,
                                 -62167219200.0 - 86400.0,
                                 253402300800.0,
                                 1e12};
    auto check = [&](const TimeDisplay &display) {
        for (UnixTime t : instants) {
            std::string out = "row,";
            display.appendIso(out, t);
            EXPECT_EQ(out, "row," + display.iso(t)) << t;
        }
    };
    check(TimeDisplay{});
    std::string utc = "x";
    appendIso(utc, kFrom + 86399.6);
    EXPECT_EQ(utc, "x2018-01-22T00:00:00Z");
    if (!haveZone("Europe/Amsterdam")) GTEST_SKIP() << "no zone database (Debian tzdata)";
    ScopedTimeZone zone("Europe/Amsterdam");
    check(TimeDisplay::local());
}

TEST(TimeDisplayTest, TheZoneBeforeIsRestored) {
    if (!haveZone("Asia/Tokyo")) GTEST_SKIP() << "no zone database (Debian tzdata)";
    const char *before = std::getenv("TZ");
    std::string saved = before ? before : "";
    setenv("TZ", "UTC", 1);
    { ScopedTimeZone zone("Asia/Tokyo"); }
    EXPECT_STREQ(std::getenv("TZ"), "UTC");
    EXPECT_EQ(TimeDisplay::local().dateTime(kFrom), "2018-01-21 00:00:00");
    if (before) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
}

TEST(HostileText, ControlBytesAndStrayBytesAreShownNotSent) {
    const struct {
        std::string raw, terminal, utf8;
    } cases[] = {
        {"NOAA 19", "NOAA 19", "NOAA 19"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},                // UTF-8 stays
        {"caf\xe9", "caf\\xe9", "caf\xef\xbf\xbd"},                   // Latin-1 byte
        {std::string("A\0B", 3), "A\\x00B", std::string("A\0B", 3)},  // NUL
        {"\x1b[31mRED", "\\x1b[31mRED", "\x1b[31mRED"},               // ESC
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J",
         "\xc2\x9b"
         "2J"},                                                  // C1 control
        {"\xc0\xaf", "\\xc0\\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},  // overlong form
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
        {"\xe2\x82", "\\xe2\\x82", "\xef\xbf\xbd\xef\xbf\xbd"},  // cut sequence
    };
    for (const auto &c : cases) {
        EXPECT_EQ(terminalSafe(c.raw), c.terminal);
        EXPECT_EQ(validUtf8(c.raw), c.utf8);
    }
    EXPECT_EQ(terminalSafeLines("a\x1b\nb\n"), "a\\x1b\nb\n");
    EXPECT_EQ(column("caf\xc3\xa9", 6), "caf\xc3\xa9  ");                  // counted in characters
    EXPECT_EQ(column("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");  // never cut inside one
}

TEST(HorizonMaskFile, PointsAreReadSortedAndChecked) {
    Horizon h = parseHorizonMask("# trees\n180 10\n0, 2\n\n90\t5.5  # a roof\n-90 3\n", "m.txt");
    ASSERT_EQ(h.mask.size(), 4u);
    EXPECT_EQ(h.mask[0].azimuth, 0.0);
    EXPECT_EQ(h.mask[3].azimuth, 270.0);
    EXPECT_DOUBLE_EQ(h.at(45), 3.75);
    const struct {
        const char *text, *message;
    } bad[] = {{"0 2\n90\n", "m.txt:2:"}, {"0 2\n90 x\n", "m.txt:2:"},  {"0 95\n", "elevation 95"},
               {"0 2\n360 3\n", "twice"}, {"# nothing\n", "no points"}, {"0 2 3\n", "m.txt:1:"},
               {"0 nan\n", "m.txt:1:"},   {"1e999 2\n", "m.txt:1:"}};
    for (const auto &c : bad) {
        try {
            parseHorizonMask(c.text, "m.txt");
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(HorizonMaskFile, AFileTooLargeIsRefusedUnread) {
    EXPECT_THROW(loadHorizonMask("/dev/zero"), std::runtime_error);
    EXPECT_THROW(loadHorizonMask("/nonexistent/mask"), std::runtime_error);
}

// A FIFO is refused without opening it for a read that would wait for a writer for ever; a
// large file by its size, a folder by its kind.
TEST(HorizonMaskFile, OnlyARegularFileIsRead) {
    const test_support::TemporaryFolder folder("gstation-mask");
    const std::filesystem::path &dir = folder.path();
    std::string fifo = (dir / "mask.fifo").string(), large = (dir / "large.txt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(large).close();
    std::filesystem::resize_file(large, kMostMaskBytes + 1);
    const struct {
        std::string path, says;
    } cases[] = {{fifo, "'" + fifo + "' is not a regular file (a FIFO)"},
                 {dir.string(), "is not a regular file (a folder)"},
                 {large, "is over 1048576 bytes: not a horizon mask"},
                 {"/dev/zero", "is not a regular file (a character device)"}};
    for (const auto &c : cases) {
        auto load = std::async(std::launch::async, [&] {
            try {
                loadHorizonMask(c.path);
                return std::string("read");
            } catch (const std::runtime_error &e) {
                return std::string(e.what());
            }
        });
        if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << c.path << ": the read waited";
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the read end
            if (fd >= 0) ::close(fd);
        }
        std::string said = load.get();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace gstation
