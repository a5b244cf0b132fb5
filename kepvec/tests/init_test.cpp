// PROCINIT: station vectors, epoch and sun reference numbers, orbit constants, attitude.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "helpers.h"

namespace kepvec {
namespace {

using kepvec_test::Elements;
using kepvec_test::Filled;
using kepvec_test::Station;
using kepvec_test::Val;

// Fills a record and runs PROCINIT on it, so callers read fields that are already converted
// (radians, kilometres) and not the inputs they passed. The check is an EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
SatelliteRecord Initialised(const Elements &e, const Station &s, int16_t sunOnly = 0) {
    SatelliteRecord r = Filled(e, s);
    EXPECT_EQ(PROCINIT(&r, sunOnly), 0);
    return r;
}

TEST(InitStation, EquatorAtGreenwich) {
    const SatelliteRecord r = Initialised(kepvec_test::kAO91, {0, 0, 0});
    // At latitude 0, longitude 0 the local axes coincide with the earth-fixed ones: up is x, east
    // is y and north is z.
    const double position[] = {6378.137, 0, 0}, up[] = {1, 0, 0}, east[] = {0, 1, 0},
                 north[] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Val(r.StationPosition[i]), position[i], 1e-9) << i;
        EXPECT_NEAR(Val(r.StationUp[i]), up[i], 1e-15) << i;
        EXPECT_NEAR(Val(r.StationEast[i]), east[i], 1e-15) << i;
        EXPECT_NEAR(Val(r.StationNorth[i]), north[i], 1e-15) << i;
    }
    EXPECT_NEAR(Val(r.StationVelocity[0]), 0, 1e-12);
    // The earth's rotation carries the station due east, in km/s: 6378.137 km times about
    // 7.29212e-5 rad/s gives 0.46510114.
    EXPECT_NEAR(Val(r.StationVelocity[1]), 0.46510114, 5e-9);
    EXPECT_EQ(Val(r.StationLatitude), 0);
    EXPECT_EQ(Val(r.StationHeight), 0);
}

TEST(InitStation, NorthPoleSitsOnThePolarRadius) {
    const SatelliteRecord r = Initialised(kepvec_test::kAO91, {90, 30, 1500});
    // The height goes in as 1500 metres and is kept as 1.5 km, the unit of the radii. The
    // longitude of 30 must have no effect on the position here.
    EXPECT_NEAR(Val(r.StationPosition[2]), PolarRadius + 1.5, 1e-9);
    EXPECT_NEAR(Val(r.StationPosition[0]), 0, 1e-9);
    EXPECT_NEAR(Val(r.StationUp[2]), 1, 1e-15);
    EXPECT_EQ(Val(r.StationEast[2]), 0);
    EXPECT_NEAR(Val(r.StationVelocity[0]), 0, 1e-12);
    EXPECT_EQ(Val(r.StationHeight), 1.5);
    EXPECT_EQ(Val(r.StationLatitude), Pi / 2);
}

TEST(InitStation, LocalAxesAreOrthonormal) {
    const SatelliteRecord r = Initialised(kepvec_test::kAO91, kepvec_test::kLeiden);
    const std::array<double, 3> axes[] = {KEPVEC_TEST_VEC3(r.StationUp),
                                          KEPVEC_TEST_VEC3(r.StationEast),
                                          KEPVEC_TEST_VEC3(r.StationNorth)};
    // All nine pairs are tried: an axis with itself must give 1 (unit length), two different axes
    // 0 (perpendicular).
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const double dot =
                axes[a][0] * axes[b][0] + axes[a][1] * axes[b][1] + axes[a][2] * axes[b][2];
            EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-15) << a << b;
        }
}

TEST(InitEpoch, SunOnlyUsesTheDefaultEpoch) {
    SatelliteRecord r = Filled(kepvec_test::kAO91, kepvec_test::kLeiden);
    // Any nonzero flag selects sun-only mode and is stored unchanged, hence 7 rather than 1. The
    // 2018 epoch filled in above must be overwritten.
    EXPECT_EQ(PROCINIT(&r, 7), 0);
    EXPECT_EQ(Val(r.SunOnly), 7);
    EXPECT_EQ(Val(r.EpochYear), 1995);
    EXPECT_NEAR(Val(r.EpochDay), 0.18056059, 1e-12);
    EXPECT_EQ(Val(r.EpochDayNumber), 728478);
    // Days counted from day number 726482, not a year: 728478 - 726482 = 1996, plus the fraction.
    EXPECT_NEAR(Val(r.SunEpochDays), 1996.18056059, 1e-9);
}

TEST(InitEpoch, ElementEpochSplitIntoDayNumberAndFraction) {
    const SatelliteRecord r = Initialised(kepvec_test::kAO91, kepvec_test::kLeiden);
    EXPECT_EQ(Val(r.EpochDayNumber), DayNumber(2018, 1, 0) + 20);
    EXPECT_NEAR(Val(r.EpochDay), 0.28504858, 1e-12);
    // Worked through: day number 736729 less 726482 is 10247, and the fraction makes it
    // 10247.28504858.
    EXPECT_NEAR(Val(r.SunEpochDays), DayNumber(2018, 1, 20) - 726482 + 0.28504858, 1e-9);
    EXPECT_NEAR(Val(r.Obliquity), 23.4406 * Pi / 180, 1e-15);
    EXPECT_NEAR(
        Val(r.CosObliquity) * Val(r.CosObliquity) + Val(r.SinObliquity) * Val(r.SinObliquity), 1,
        1e-15);
    // The three sun angles are not reduced to one turn.
    EXPECT_GT(Val(r.EpochSiderealAngle), 60000);
    // Some 10247 days at about 0.0172 rad a day come to roughly 176 rad, so a value reduced to one
    // turn would fail here.
    EXPECT_GT(Val(r.EpochSunLongitude), 100);
    EXPECT_GT(Val(r.EpochSunAnomaly), 100);
}

// An expected value of 0 means "not checked", not "must be zero": the perigee of the 98 degree
// orbit does move, but its rate is left untested. The perigee has its own tolerance because its
// one tested rate, 2.2e-7, is barely larger than the 5e-8 used for the node.
struct OrbitCase {
    double motion, eccentricity, inclination;
    double semiMajor, semiMinor;   // km, 0 where not checked
    double nodeRate, perigeeRate;  // rad/day
    double perigeeTolerance;
};

TEST(InitOrbit, AxesAndSecularRates) {
    // The axis follows from the mean motion alone, as motion to the power -2/3: 42241.0977 /
    // 15^(2/3) = 6945.0337, the same at both inclinations. One revolution here is per 86400-second
    // day, so the first axis is somewhat larger than a geostationary one.
    const OrbitCase cases[] = {
        {1, 0, 0, 42241.0977, 42241.0977, 0, 0, 0},
        {15, 0, 98, 6945.0337, 6945.0337, 0.0179654, 0, 0},
        // 63.4349 degrees is itself rounded: the perigee rate is about 2e-7, not 0.
        {15, 0, 63.4349, 6945.0337, 0, 0, 2.2e-7, 2e-8},
        {2, 0.6, 0, 0, 0, 0, 0, 0},
    };
    for (const OrbitCase &c : cases) {
        Elements e = kepvec_test::kAO91;
        e.motion = c.motion;
        e.eccentricity = c.eccentricity;
        e.inclination = c.inclination;
        const SatelliteRecord r = Initialised(e, kepvec_test::kLeiden);
        SCOPED_TRACE(c.motion);
        SCOPED_TRACE(c.inclination);
        if (c.semiMajor != 0) {
            EXPECT_NEAR(Val(r.SemiMajorAxis), c.semiMajor, 5e-5);
        }
        if (c.semiMinor != 0) {
            EXPECT_NEAR(Val(r.SemiMinorAxis), c.semiMinor, 5e-5);
        }
        if (c.nodeRate != 0) {
            EXPECT_NEAR(Val(r.NodeRate), c.nodeRate, 5e-8);
        }
        if (c.perigeeRate != 0) {
            EXPECT_NEAR(Val(r.PerigeeRate), c.perigeeRate, c.perigeeTolerance);
        }
        // A circular orbit must give identical axes to the last bit, since the factor sqrt(1 - 0)
        // is exactly 1.
        if (c.eccentricity == 0) {
            EXPECT_EQ(Val(r.SemiMinorAxis), Val(r.SemiMajorAxis));
        }
        // This covers the eccentric case, whose table axes are 0: eccentricity 0.6 gives a factor
        // of sqrt(1 - 0.36) = 0.8.
        EXPECT_NEAR(Val(r.SemiMinorAxis),
                    r.SemiMajorAxis * std::sqrt(1 - c.eccentricity * c.eccentricity), 1e-9);
        // Compared exactly, so the order of operations matters: multiplying by a precomputed TwoPi
        // / 86400 could change the last bit.
        EXPECT_EQ(Val(r.MeanMotionPerSecond), c.motion * TwoPi / 86400);
        EXPECT_NEAR(Val(r.SinInclination), std::sin(c.inclination * Pi / 180), 1e-15);
        // The perigee turns at (5 cos^2 i - 1) / 2 of the precession, the node at -cos i.
        EXPECT_NEAR(Val(r.NodeRate), -Val(r.PrecessionConstant) * Val(r.CosInclination), 1e-18);
    }
}

// PROCINIT overwrites its inputs: angles become radians, and the motion and decay change from
// revolutions to radians per day and per day squared. Eccentricity has no unit and must come back
// untouched.
TEST(InitOrbit, InputsConvertedInPlace) {
    const SatelliteRecord r = Initialised(kepvec_test::kAO91, kepvec_test::kLeiden);
    EXPECT_EQ(Val(r.Inclination), DegToRad(97.6978));
    EXPECT_EQ(Val(r.AscendingNode), DegToRad(317.6896));
    EXPECT_EQ(Val(r.ArgumentOfPerigee), DegToRad(33.3164));
    EXPECT_EQ(Val(r.MeanAnomaly), DegToRad(328.4197));
    EXPECT_EQ(Val(r.MeanMotion), 14.77849542 * TwoPi);
    EXPECT_EQ(Val(r.DecayRate), 0.00001036 * TwoPi);
    EXPECT_EQ(Val(r.Eccentricity), 0.0261398);
    // Drag coefficient: -2/3 of the decay relative to the mean motion (per day).
    EXPECT_NEAR(Val(r.DragCoefficient), -2.0 / 3.0 * 0.00001036 / 14.77849542, 1e-15);
}

// The expected vector is -(cos lat cos lon, cos lat sin lon, sin lat). Longitude 90, latitude 0
// gives (0, -1, 0); at latitude -90 the cosine vanishes, so longitude 180 drops out and z is +1.
TEST(InitAttitude, AntennaVectorIsTheNegatedAttitude) {
    const struct {
        double longitude, latitude;
        double x, y, z;
    } cases[] = {{0, 0, -1, 0, 0}, {90, 0, 0, -1, 0}, {0, 90, 0, 0, -1}, {180, -90, 0, 0, 1}};
    for (const auto &c : cases) {
        // Initialised is not used because the attitude must be set between filling the record and
        // PROCINIT, which derives the vector from it.
        SatelliteRecord r = Filled(kepvec_test::kAO91, kepvec_test::kLeiden);
        r.AttitudeLongitude = c.longitude;
        r.AttitudeLatitude = c.latitude;
        PROCINIT(&r, 0);
        EXPECT_NEAR(Val(r.AntennaVector[0]), c.x, 1e-15);
        EXPECT_NEAR(Val(r.AntennaVector[1]), c.y, 1e-15);
        EXPECT_NEAR(Val(r.AntennaVector[2]), c.z, 1e-15);
        EXPECT_EQ(Val(r.AttitudeLongitude), c.longitude);  // stays in degrees
    }
}

// Pins down that PROCINIT is not idempotent: a caller must refill the inputs before initialising
// again. The inclination goes from 97.6978 degrees to 1.7051 rad, and a second call treats that as
// degrees and leaves about 0.0298.
TEST(InitState, SecondInitWithoutRefillConvertsAgain) {
    SatelliteRecord r = Initialised(kepvec_test::kAO91, kepvec_test::kLeiden);
    // Copied out first, because the second call overwrites these fields in place.
    const double inclination = r.Inclination, motion = r.MeanMotion, height = r.StationHeight;
    PROCINIT(&r, 0);
    EXPECT_EQ(Val(r.Inclination), DegToRad(inclination));
    EXPECT_EQ(Val(r.MeanMotion), motion * TwoPi);
    EXPECT_EQ(Val(r.StationHeight), height / 1000);
    // The fraction left in EpochDay puts the epoch on day 0 of the epoch year.
    EXPECT_EQ(Val(r.EpochDayNumber), DayNumber(2018, 1, 0));
    // Splitting 0.28504858 again takes off a whole part of 0, so the fraction survives while the
    // 20 days are lost from the day number.
    EXPECT_NEAR(Val(r.EpochDay), 0.28504858, 1e-12);
}

}  // namespace
}  // namespace kepvec
