// The mapping of element sets, stations and UTC instants onto the library's record.
#include <gtest/gtest.h>

#include <cmath>

#include "elements/record_mapping.h"

namespace gstation {
namespace {

// Record fields are packed: the test macros take references, so they get copies.
template <typename T>
T copy(T value) {
    return value;
}

ElementSet noaa19() {
    ElementSet s;
    ParseError e;
    s.name = "NOAA 19";
    EXPECT_TRUE(parseElementLines(
        "1 33591U 09005A   18020.91958580  .00000107  00000-0  83477-4 0  9992",
        "2 33591  99.1238 356.1693 0014450  24.0615 336.1228 14.12247534461122", s, e));
    return s;
}

TEST(RecordMapping, ElementsAndStationLandInTheirFields) {
    SatelliteRecord r = satelliteRecordFor(noaa19(), Station{52.0, 4.5, 10.0});
    // Values read off the two lines by hand.
    EXPECT_EQ(copy(r.EpochYear), 2018);
    EXPECT_EQ(copy(r.EpochDay), 20.91958580);
    EXPECT_EQ(copy(r.DecayRate), 0.00000107);  // the field is already half the derivative
    EXPECT_EQ(copy(r.Inclination), 99.1238);
    EXPECT_EQ(copy(r.AscendingNode), 356.1693);
    EXPECT_EQ(copy(r.Eccentricity), 0.0014450);
    EXPECT_EQ(copy(r.ArgumentOfPerigee), 24.0615);
    EXPECT_EQ(copy(r.MeanAnomaly), 336.1228);
    EXPECT_EQ(copy(r.MeanMotion), 14.12247534);
    EXPECT_EQ(copy(r.EpochOrbit), 46112.0);
    EXPECT_EQ(copy(r.StationLatitude), 52.0);
    EXPECT_EQ(copy(r.StationLongitude), 4.5);
    EXPECT_EQ(copy(r.StationHeight), 10.0);
    EXPECT_EQ(copy(r.AttitudeMode), 0);
    EXPECT_EQ(copy(r.PhaseUnits), 0);
    EXPECT_EQ(copy(r.SunOnly), 0);
}

TEST(DayNumber, ReferenceDaysAndLeapYears) {
    EXPECT_EQ(dayNumber(1990, 1, 0), 726482);
    EXPECT_EQ(dayNumber(1995, 1, 0), 728308);
    EXPECT_EQ(dayNumber(1995, 1, 0) + 170, 728478);
    EXPECT_EQ(dayNumber(2000, 3, 1) - dayNumber(2000, 2, 28), 2);
    EXPECT_EQ(dayNumber(1999, 3, 1) - dayNumber(1999, 2, 28), 1);
    EXPECT_EQ(dayNumber(2018, 1, 21), static_cast<int>(std::trunc(2017 * 365.25)) + 21);
    // One day apart for every day of the years the rule serves.
    for (std::int64_t d = daysFromCivil({1901, 1, 1}); d < daysFromCivil({2099, 12, 31}); ++d) {
        CivilDate a = civilFromDays(d), b = civilFromDays(d + 1);
        ASSERT_EQ(dayNumber(b.year, b.month, b.day) - dayNumber(a.year, a.month, a.day), 1)
            << a.year << "-" << a.month << "-" << a.day;
    }
}

TEST(DayNumber, InstantsSplitIntoDayAndFraction) {
    std::string why;
    DayInstant d = dayInstantOf(*parseIsoTime("2018-01-21T18:00:00Z", why));
    EXPECT_EQ(d.dayNumber, dayNumber(2018, 1, 21));
    EXPECT_DOUBLE_EQ(d.dayFraction, 0.75);
    DayInstant midnight = dayInstantOf(*parseIsoTime("2018-03-01T00:00:00Z", why));
    EXPECT_EQ(midnight.dayNumber, dayNumber(2018, 3, 1));
    EXPECT_EQ(midnight.dayFraction, 0.0);
}

// At the epoch instant the library sees no time elapsed: the orbit number is the
// epoch's and the phase is the mean anomaly of the set in 256ths.
TEST(RecordMapping, EpochInstantMeansNoTimeElapsed) {
    ElementSet set = noaa19();
    TrackedSatellite sat(set, Station{52.0, 4.5, 10.0});
    const SatelliteRecord &r = sat.at(epochTime(set));
    EXPECT_NEAR(r.NowDayNumber - r.EpochDayNumber + r.NowDayFraction - r.EpochDay, 0.0, 1e-9);
    EXPECT_EQ(copy(r.OrbitNumber), 46112.0);
    EXPECT_EQ(copy(r.Phase), std::trunc(336.1228 * 256 / 360));
    EXPECT_NEAR(std::remainder(r.CurrentNode * 180 / M_PI - 356.1693, 360.0), 0.0, 1e-6);
}

TEST(UtcTime, ParsesIsoForms) {
    struct Case {
        const char *text;
        const char *utc;
    };
    for (Case c : {Case{"2018-01-21", "2018-01-21 00:00:00"},
                   Case{"2018-01-21T05:09", "2018-01-21 05:09:00"},
                   Case{"2018-01-21 05:09:31Z", "2018-01-21 05:09:31"},
                   Case{"2018-01-21T05:09:31.6Z", "2018-01-21 05:09:32"},
                   Case{"2018-01-21T01:00:00+02:00", "2018-01-20 23:00:00"},
                   Case{"2018-01-21T23:30:00-0100", "2018-01-22 00:30:00"},
                   Case{"2000-02-29T12:00:00Z", "2000-02-29 12:00:00"}}) {
        std::string why;
        auto t = parseIsoTime(c.text, why);
        ASSERT_TRUE(t) << c.text << ": " << why;
        EXPECT_EQ(formatUtc(*t), c.utc) << c.text;
    }
    for (const char *bad : {"2018-13-01", "2019-02-29", "2018-01-21T24:00", "2018-01-21T12:00:60",
                            "21.01.2018", "2018-01-21T12", "2018-01-21Tnoon", ""}) {
        std::string why;
        EXPECT_FALSE(parseIsoTime(bad, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

}  // namespace
}  // namespace gstation
