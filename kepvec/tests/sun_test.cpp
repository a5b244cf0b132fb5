// The sun steps: sub-solar point, squint, illumination, the shadow cylinder,
// visibility and the sun seen from the orbit plane.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "steps.h"

namespace kepvec {
namespace {

using kepvec_test::Filled;
using kepvec_test::Val;

struct SunOnlyCase {
    double dayNumber, fraction;
    double declination, longitude;  // as delivered: unfolded
};

TEST(SunOnly, SubSolarPointExamples) {
    const SunOnlyCase cases[] = {
        {728478, 0.18056059, 23.416, -244.716},  // the default epoch itself
        {728663, 0.5, 336.562, -0.526},          // 21 December 1995, noon
    };
    for (const SunOnlyCase &c : cases) {
        SatelliteRecord r = Filled(kepvec_test::kAO91, kepvec_test::kLeiden);
        PROCINIT(&r, 1);
        r.NowDayNumber = c.dayNumber;
        r.NowDayFraction = c.fraction;
        EXPECT_EQ(PROCSATVEC(&r), 0);
        EXPECT_NEAR(Val(r.SunDeclination), c.declination, 5e-4) << c.dayNumber;
        EXPECT_NEAR(Val(r.SunLongitude), c.longitude, 5e-4) << c.dayNumber;
    }
}

TEST(SunOnly, NoonSunStandsNearGreenwichAllYear) {
    // At 12:00 the sub-solar longitude is within the equation of time (about 4 degrees)
    // of 0, and the declination stays within the obliquity.
    SatelliteRecord r = Filled(kepvec_test::kAO91, kepvec_test::kLeiden);
    PROCINIT(&r, 1);
    double highest = -90;
    int highestDay = 0;
    for (int day = 1; day <= 365; ++day) {
        r.NowDayNumber = DayNumber(2018, 1, day);
        r.NowDayFraction = 0.5;
        PROCSATVEC(&r);
        const double longitude = Val(r.SunLongitude);
        EXPECT_GT(longitude, -360);
        EXPECT_LT(longitude, 360);
        EXPECT_LT(std::fabs(std::remainder(longitude, 360)), 4.5) << day;
        const double declination = std::remainder(Val(r.SunDeclination), 360);
        EXPECT_LE(std::fabs(declination), 23.4406 + 1e-9) << day;
        if (Val(r.SunDeclination) < 0 || Val(r.SunDeclination) >= 360) ADD_FAILURE() << day;
        if (declination > highest) {
            highest = declination;
            highestDay = day;
        }
    }
    EXPECT_NEAR(highestDay, 172, 2);  // the June solstice
}

// A polar orbit over a station at the north pole: at the epoch the satellite is
// straight overhead, and the orbit-plane x axis (perigee) points along the line of sight.
SatelliteRecord Overhead(int16_t mode, double attitudeLongitude, double attitudeLatitude) {
    SatelliteRecord r = Filled({2018, 20.5, 0, 90, 0, 0, 90, 0, 15, 1}, {90, 0, 0});
    r.AttitudeMode = mode;
    r.AttitudeLongitude = attitudeLongitude;
    r.AttitudeLatitude = attitudeLatitude;
    PROCINIT(&r, 0);
    kepvec_test::AtDaysFromEpoch(r, 0);
    PROCSATVEC(&r);
    return r;
}

TEST(Squint, AnglesAndTheirUnfoldedForm) {
    const struct {
        int16_t mode;
        double longitude, latitude;
        double squint;
    } cases[] = {
        {3, 0, 0, 0},    // satellite on the line from the centre through the station
        {0, 0, 0, 180},  // outward radius against the direction to the station
        {1, 0, 0, 0},    // attitude along the line of sight
        {1, 60, 0, 60},
        {1, 120, 0, -240},  // between 90 and 180: delivered as the angle minus 360
        {2, 0, 30, 30},     // attitude tilted toward the orbit normal
        {1, 180, 0, 180},
    };
    for (const auto &c : cases) {
        const SatelliteRecord r = Overhead(c.mode, c.longitude, c.latitude);
        const double squint = Val(r.Squint);
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.longitude << " " << c.latitude);
        if (c.squint == 180) {
            // Rounding leaves the cosine a hair above -1, where ArcCos is just above -pi.
            EXPECT_NEAR(std::fabs(squint), 180, 1e-5);
        } else {
            EXPECT_NEAR(squint, c.squint, 1e-5);
        }
    }
}

TEST(Illumination, WrittenOnlyOutsideAttitudeModeZero) {
    SatelliteRecord r = Filled(kepvec_test::kAO91, kepvec_test::kLeiden);
    r.AttitudeMode = 0;
    PROCINIT(&r, 0);
    r.Illumination = -12.5;
    for (double days : {0.0, 0.02, 0.05}) {
        kepvec_test::AtDaysFromEpoch(r, days);
        r.AttitudeMode = 0;
        PROCSATVEC(&r);
        EXPECT_EQ(Val(r.Illumination), -12.5);
        r.AttitudeMode = 1;
        PROCSATVEC(&r);
        EXPECT_GE(Val(r.Illumination), 0);
        EXPECT_LE(Val(r.Illumination), 100);
        r.Illumination = -12.5;
    }
}

// A hand-made satellite state with no rotation anywhere.
SatelliteState State(Vec3 pc, double rs) {
    SatelliteState s{};
    s.RS = rs;
    s.W = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    s.turn = {0, 1};
    s.Pc = s.Pe = pc;
    return s;
}

TEST(Eclipse, ShadowCylinderBoundary) {
    const Vec3 sun{1, 0, 0};
    const double re = EquatorialRadius;
    const double justOut = std::nextafter(re, 2 * re);
    const struct {
        const char *what;
        Vec3 pc;
        double rs;
        int16_t eclipsed;
    } cases[] = {
        {"on the cylinder at the terminator", {0, re, 0}, re, 1},
        {"a step outside the cylinder", {0, justOut, 0}, justOut, 0},
        {"on the anti-sun axis", {-7000, 0, 0}, 7000, 1},
        {"on the sun-side axis", {7000, 0, 0}, 7000, 0},
        {"sun side, close to the axis", {7000, 10, 0}, std::hypot(7000.0, 10.0), 0},
        {"inside the shadow", {-7000, 6000, 0}, std::hypot(7000.0, 6000.0), 1},
        {"beside the shadow", {-7000, 6500, 0}, std::hypot(7000.0, 6500.0), 0},
        {"far behind the earth", {-400000, 0, 6000}, std::hypot(400000.0, 6000.0), 1},
    };
    for (const auto &c : cases) {
        SatelliteRecord r{};
        r.AttitudeMode = 0;
        StoreEclipse(&r, State(c.pc, c.rs), sun);
        EXPECT_EQ(Val(r.Eclipsed), c.eclipsed) << c.what;
    }
}

// A sun direction, built as the model builds it, whose squared length rounds above 1.
Vec3 SunLongerThanOne() {
    const SinCosPair obliquity = SinCos(DegToRad(ObliquityDegrees));
    for (int i = 0; i < 100000; ++i) {
        const SinCosPair t = SinCos(0.001 * i);
        const Vec3 sun{t.cos, t.sin * obliquity.cos, t.sin * obliquity.sin};
        if (Dot(sun, sun) > 1) return sun;
    }
    return {0, 0, 0};
}

TEST(Eclipse, RoundingCannotPutANaNInTheRecord) {
    const Vec3 sun = SunLongerThanOne();
    ASSERT_GT(Dot(sun, sun), 1);
    // Attitude straight at the sun, satellite straight behind the earth.
    SatelliteState s = State({-7000 * sun.x, -7000 * sun.y, -7000 * sun.z}, 7000);
    s.Ac = {-sun.x, -sun.y, -sun.z};
    ASSERT_GT(-Dot(s.Pc, sun) / s.RS, 1);
    SatelliteRecord r{};
    r.AttitudeMode = 1;
    StoreIllumination(&r, s, sun);
    StoreEclipse(&r, s, sun);
    EXPECT_EQ(Val(r.Illumination), 0);
    EXPECT_EQ(Val(r.Eclipsed), 1);
}

TEST(Visibility, DarkSkyLitSatelliteAboveTheHorizon) {
    const struct {
        double sunUp;
        int16_t eclipsed;
        double elevation;
        int16_t visible;
    } cases[] = {
        {-0.17, 0, 10, 0},  // the limit itself is not dark enough
        {std::nextafter(-0.17, -1.0), 0, 10, 1},
        {-0.5, 0, 0, 1},
        {-0.5, 0, -1e-9, 0},
        {-0.5, 1, 45, 0},
        {0.3, 0, 45, 0},
    };
    for (const auto &c : cases) {
        SatelliteRecord r{};
        r.StationUp[0] = 1;
        r.Eclipsed = c.eclipsed;
        SatelliteState s = State({7000, 0, 0}, 7000);
        s.elevation = c.elevation;
        StoreVisibility(&r, s, {c.sunUp, 0, 0});
        EXPECT_EQ(Val(r.Visible), c.visible) << c.sunUp << " " << c.eclipsed << " " << c.elevation;
    }
}

TEST(SunInOrbitPlane, LatitudeUnfoldedLongitudeFromPerigee) {
    const double b = DegToRad(20);
    const struct {
        Vec3 sun;
        double latitude, longitude;
    } cases[] = {
        {{std::cos(b), 0, std::sin(b)}, 20, 0},
        {{std::cos(b), 0, -std::sin(b)}, 340, 0},  // below the plane: 360 + b
        {{0, 0, -1}, -90, 0},                      // exactly -90 stays -90
        {{0, -1, 0}, 0, -90},                      // Atn2's -90 case
        {{-1, 0, 0}, 0, 180},
        {{0, 1, 0}, 0, 90},
    };
    for (const auto &c : cases) {
        SatelliteRecord r{};
        StoreSunInOrbitPlane(&r, State({7000, 0, 0}, 7000), c.sun);
        EXPECT_NEAR(Val(r.SunOrbitLatitude), c.latitude, 1e-12);
        EXPECT_NEAR(Val(r.SunOrbitLongitude), c.longitude, 1e-12);
    }
}

}  // namespace
}  // namespace kepvec
