// PROCSATVEC's satellite part against geometry a reader can check by hand, plus phase,
// orbit number and the inputs that must neither hang nor crash the host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.h"
#include "helpers.h"

namespace kepvec {
namespace {

using kepvec_test::AtDaysFromEpoch;
using kepvec_test::Elements;
using kepvec_test::Filled;
using kepvec_test::Station;
using kepvec_test::Val;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A circular orbit without drag; anomaly and angles in degrees.
Elements Circular(double motion, double inclination, double node, double perigee, double anomaly) {
    return {2018, 20.5, 0, inclination, node, 0, perigee, anomaly, motion, 100};
}

// Greenwich hour angle of the equinox at the epoch, in degrees within one turn, as the
// library derives it: lets a test put a satellite over a chosen longitude at the epoch.
double EpochSiderealDegrees(const Elements &e) {
    SatelliteRecord r = Filled(e, {0, 0, 0});
    PROCINIT(&r, 0);
    return std::fmod(r.EpochSiderealAngle, TwoPi) * 180 / Pi;
}

SatelliteRecord AtEpochPlus(const Elements &e, const Station &s, double days) {
    SatelliteRecord r = Filled(e, s);
    PROCINIT(&r, 0);
    AtDaysFromEpoch(r, days);
    EXPECT_EQ(PROCSATVEC(&r), 0);
    return r;
}

TEST(OverheadPass, OverTheNorthPole) {
    // Polar orbit, perigee at 90 degrees argument of latitude: at the epoch the
    // satellite stands over the pole whatever the earth's rotation.
    const Elements e = Circular(15, 90, 0, 90, 0);
    const SatelliteRecord r = AtEpochPlus(e, {90, 0, 0}, 0);
    const double a = Val(r.Height) + EquatorialRadius;
    EXPECT_NEAR(a, 6945.0337, 1e-4);
    EXPECT_NEAR(Val(r.Elevation), 90, 1e-6);
    EXPECT_NEAR(Val(r.Range), a - PolarRadius, 1e-6);
    EXPECT_NEAR(Val(r.SubLatitude), 90, 1e-6);
    // Height is above the sphere of the equatorial radius, not above the ellipsoid.
    EXPECT_NEAR(Val(r.Range) - Val(r.Height), EquatorialRadius - PolarRadius, 1e-6);
    EXPECT_NEAR(EquatorialRadius - PolarRadius, 21.3847, 1e-4);
}

TEST(OverheadPass, OverTheEquatorAtGreenwich) {
    const Elements probe = Circular(15, 0, 0, 0, 0);
    const Elements e = Circular(15, 0, 0, 0, EpochSiderealDegrees(probe));
    const SatelliteRecord r = AtEpochPlus(e, {0, 0, 0}, 0);
    EXPECT_NEAR(Val(r.Elevation), 90, 1e-5);
    EXPECT_NEAR(Val(r.Range), Val(r.Height), 1e-6);
    EXPECT_NEAR(Val(r.Range), 6945.0337 - EquatorialRadius, 1e-4);
    EXPECT_NEAR(Val(r.SubLongitude), 0, 1e-5);
    EXPECT_NEAR(Val(r.SubLatitude), 0, 1e-9);
    EXPECT_NEAR(Val(r.RangeRate), 0, 1e-6);
    // Two minutes either side: lower, further, approaching then receding, and moving
    // east (the orbit is prograde and faster than the earth).
    const SatelliteRecord before = AtEpochPlus(e, {0, 0, 0}, -2.0 / 1440);
    const SatelliteRecord after = AtEpochPlus(e, {0, 0, 0}, 2.0 / 1440);
    EXPECT_LT(Val(before.Elevation), 80);
    EXPECT_LT(Val(after.Elevation), 80);
    EXPECT_GT(Val(before.Range), Val(r.Range));
    EXPECT_LT(Val(before.RangeRate), -1);
    EXPECT_GT(Val(after.RangeRate), 1);
    // In the equator's plane north is exactly 0: due west comes out as Atn2's -90.
    EXPECT_EQ(Val(before.Azimuth), -90);
    EXPECT_EQ(Val(after.Azimuth), 90);
}

TEST(Geostationary, LookAnglesStayPutForADay) {
    // A satellite turning with the earth, 10 degrees east of a station at 52 N 4.5 E.
    const double motion = SiderealRate / TwoPi;
    const Elements probe = Circular(motion, 0, 0, 0, 0);
    const Elements e = Circular(motion, 0, 0, 0, EpochSiderealDegrees(probe) + 10);
    const Station station = kepvec_test::kLeiden;

    // Spherical-earth look angles to a point on the equator at radius r.
    const double r = 42164.2;
    const double lat = station.latitude * Pi / 180, dlon = (10 - station.longitude) * Pi / 180;
    const double cosGamma = std::cos(lat) * std::cos(dlon);
    const double sinGamma = std::sqrt(1 - cosGamma * cosGamma);
    const double elevation = std::atan2(cosGamma - EquatorialRadius / r, sinGamma) * 180 / Pi;
    const double azimuth = 180 - std::atan2(std::tan(dlon), std::sin(lat)) * 180 / Pi;

    const SatelliteRecord first = AtEpochPlus(e, station, 0);
    EXPECT_NEAR(Val(first.Height) + EquatorialRadius, r, 1.0);
    EXPECT_NEAR(Val(first.Elevation), elevation, 0.3);
    EXPECT_NEAR(Val(first.Azimuth), azimuth, 0.3);
    EXPECT_NEAR(Val(first.SubLongitude), 10, 1e-6);
    for (int hour = 1; hour <= 24; ++hour) {
        const SatelliteRecord now = AtEpochPlus(e, station, hour / 24.0);
        SCOPED_TRACE(hour);
        EXPECT_NEAR(Val(now.Elevation), Val(first.Elevation), 0.02);
        EXPECT_NEAR(Val(now.Azimuth), Val(first.Azimuth), 0.02);
        EXPECT_NEAR(Val(now.Range), Val(first.Range), 5.0);
        EXPECT_NEAR(Val(now.RangeRate), 0, 1e-3);
        EXPECT_NEAR(Val(now.SubLatitude), 0, 1e-9);
    }
}

TEST(Propagation, AtTheEpochTheElementsComeBack) {
    SatelliteRecord r = Filled(Circular(15, 51.6, 33, 77, 123), kepvec_test::kLeiden);
    PROCINIT(&r, 0);
    AtDaysFromEpoch(r, 0);
    PROCSATVEC(&r);
    EXPECT_EQ(Val(r.CurrentNode), Val(r.AscendingNode));
    EXPECT_EQ(Val(r.CurrentPerigee), Val(r.ArgumentOfPerigee));
    EXPECT_EQ(Val(r.OrbitNumber), 100);
    EXPECT_EQ(Val(r.Height), Val(r.SemiMajorAxis) - EquatorialRadius);  // eccentricity 0: RS = A
    EXPECT_EQ(Val(r.Phase), IntPart(123.0 / 360 * 256));
}

TEST(Propagation, FootprintSeesTheHorizonFromTheSatellite) {
    // The footprint's edge is where the line of sight grazes the sphere: cos = Re / RS.
    for (double days : {0.0, 0.3, 2.7}) {
        const SatelliteRecord r = AtEpochPlus(kepvec_test::kMolniya, kepvec_test::kLeiden, days);
        const double rs = Val(r.Height) + EquatorialRadius;
        EXPECT_NEAR(Val(r.CosFootprint), EquatorialRadius / rs, 1e-12);
        EXPECT_NEAR(std::cos(Val(r.FootprintAngle)), EquatorialRadius / rs, 1e-12);
        EXPECT_GT(Val(r.FootprintAngle), 0);
    }
}

struct PhaseCase {
    double anomaly;  // degrees at the epoch
    double days;     // one revolution a day
    int16_t units;
    double phase;
    double orbitsAdded;
};

TEST(Propagation, PhaseAndOrbitNumberBeforeAndAfterTheEpoch) {
    const PhaseCase cases[] = {
        {30.5, 0, 0, 21, 0},
        {30.5, 0, 1, 30, 0},
        {359.9999, 0, 0, 255, 0},
        {359.9999, 0, 2, 359, 0},
        {0, -0.1 / TwoPi, 0, -4, 0},  // M = -0.1 rad: cut toward zero,
                                      // no orbit taken off
        {0, -0.1 / TwoPi, 1, -5, 0},
        {0, 1.3, 0, 76, 1},  // the orbit number counts perigee passes
        {0, 1.3, 1, 108, 1},
        {0, -1.3, 0, -76, -1},
        {0, -1.3, 1, -108, -1},
        {0, 2.7, 0, 179, 2},
        {400, 0, 0, 28, 1},  // an epoch anomaly beyond one turn
                             // already counts
    };
    for (const PhaseCase &c : cases) {
        // Perigee a quarter turn from the node: the count changes at perigee only.
        SatelliteRecord r =
            Filled({2018, 20.5, 0, 45, 0, 0.1, 90, c.anomaly, 1, 1000}, kepvec_test::kLeiden);
        r.PhaseUnits = c.units;
        PROCINIT(&r, 0);
        AtDaysFromEpoch(r, c.days);
        PROCSATVEC(&r);
        EXPECT_EQ(Val(r.Phase), c.phase) << c.anomaly << " " << c.days << " " << c.units;
        EXPECT_EQ(Val(r.OrbitNumber), 1000 + c.orbitsAdded) << c.anomaly << " " << c.days;
    }
}

TEST(Propagation, DecayedOrbitHasFootprintZero) {
    // 17.5 revolutions a day: a semi-major axis below the equatorial radius.
    const SatelliteRecord r = AtEpochPlus(Circular(17.5, 51.6, 0, 0, 0), kepvec_test::kLeiden, 0.1);
    EXPECT_LT(Val(r.Height), 0);
    EXPECT_EQ(Val(r.FootprintAngle), 0);
    EXPECT_EQ(Val(r.SinFootprint), 0);
    EXPECT_EQ(Val(r.CosFootprint), 1);
}

TEST(Propagation, HighEccentricityStaysBetweenPerigeeAndApogee) {
    // Kepler's iteration wanders for a long time at a few anomalies when the eccentricity
    // is near 1; it must still end, and the distance must stay within a(1 -+ e).
    for (double e : {0.9, 0.99, 0.999}) {
        SatelliteRecord r = Filled({2018, 20.5, 0, 63.4, 0, e, 270, 0, 2, 1}, kepvec_test::kLeiden);
        PROCINIT(&r, 0);
        const double a = Val(r.SemiMajorAxis);
        for (int i = 0; i < 4000; ++i) {
            AtDaysFromEpoch(r, i / 8000.0);  // half a day: one orbit
            PROCSATVEC(&r);
            const double rs = Val(r.Height) + EquatorialRadius;
            ASSERT_GE(rs, a * (1 - e) * (1 - 1e-9)) << e << " " << i;
            ASSERT_LE(rs, a * (1 + e) * (1 + 1e-9)) << e << " " << i;
        }
    }
}

// Every double output of PROCSATVEC.
bool AllOutputsFinite(const SatelliteRecord &r) {
    const double outputs[] = {
        r.RangeRate,      r.Squint,         r.Azimuth,          r.Elevation,
        r.Phase,          r.Range,          r.SubLongitude,     r.SubLatitude,
        r.Height,         r.Illumination,   r.SunOrbitLatitude, r.SunOrbitLongitude,
        r.CurrentNode,    r.CurrentPerigee, r.OrbitNumber,      r.FootprintAngle,
        r.CosSubLatitude, r.SinSubLatitude, r.CosSubLongitude,  r.SinSubLongitude,
        r.SinFootprint,   r.CosFootprint,   r.SunDeclination,   r.SunLongitude};
    for (double v : outputs)
        if (!std::isfinite(v)) return false;
    return true;
}

struct HostileCase {
    const char *what;
    Elements elements;
    Station station;
    bool sound;  // outputs must then be finite
};

TEST(Robustness, EveryCallReturns) {
    const Elements base = kepvec_test::kMolniya;
    auto with = [&](auto change) {
        Elements e = base;
        change(e);
        return e;
    };
    const HostileCase cases[] = {
        {"eccentricity 0.99", with([](Elements &e) { e.eccentricity = 0.99; }),
         kepvec_test::kLeiden, true},
        {"eccentricity 0.999999", with([](Elements &e) { e.eccentricity = 0.999999; }),
         kepvec_test::kLeiden, true},
        {"decayed", Circular(17.5, 51.6, 0, 0, 0), kepvec_test::kLeiden, true},
        {"eccentricity 1", with([](Elements &e) { e.eccentricity = 1.0; }), kepvec_test::kLeiden,
         false},
        {"eccentricity 1.5", with([](Elements &e) { e.eccentricity = 1.5; }), kepvec_test::kLeiden,
         false},
        {"mean motion 0", with([](Elements &e) { e.motion = 0; }), kepvec_test::kLeiden, false},
        {"mean motion NaN", with([](Elements &e) { e.motion = kNaN; }), kepvec_test::kLeiden,
         false},
        {"eccentricity inf", with([](Elements &e) { e.eccentricity = kInf; }), kepvec_test::kLeiden,
         false},
        {"anomaly inf", with([](Elements &e) { e.anomaly = kInf; }), kepvec_test::kLeiden, false},
        {"epoch day NaN", with([](Elements &e) { e.day = kNaN; }), kepvec_test::kLeiden, false},
        {"epoch year extreme", with([](Elements &e) { e.year = INT32_MIN; }), kepvec_test::kLeiden,
         false},
        {"station NaN", base, {kNaN, 0, 0}, false},
        {"station inf", base, {0, kInf, -kInf}, false},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.what);
        for (double days : {0.0, 0.123, -7.7, 1e6}) {
            for (int16_t mode : {int16_t{0}, int16_t{1}, int16_t{3}}) {
                SatelliteRecord r = Filled(c.elements, c.station);
                r.AttitudeMode = mode;
                EXPECT_EQ(PROCINIT(&r, 0), 0);
                AtDaysFromEpoch(r, days);
                EXPECT_EQ(PROCSATVEC(&r), 0);
                if (c.sound && days < 1e6) {
                    EXPECT_TRUE(AllOutputsFinite(r)) << days << " " << mode;
                }
            }
        }
    }
    SatelliteRecord r = Filled(base, kepvec_test::kLeiden);
    PROCINIT(&r, 0);
    r.NowDayNumber = kNaN;
    r.NowDayFraction = kInf;
    EXPECT_EQ(PROCSATVEC(&r), 0);
}

TEST(Propagation, NearlyParabolicOrbitsStaySoundAtEveryAnomaly) {
    // From about e = 0.9999 Kepler's passes from E = M fail to settle at a few anomalies
    // (at 0.99999, -341.982 degrees runs off to NaN); the distance must still be sound.
    for (double e : {0.9999, 0.99999, 0.999999}) {
        for (int i = 0; i < 20000; ++i) {
            const double anomaly = -360 + 720.0 * (i + 0.5) / 20000;
            SatelliteRecord r =
                Filled({2018, 20.5, 0, 63.4, 0, e, 270, anomaly, 2, 1}, kepvec_test::kLeiden);
            PROCINIT(&r, 0);
            AtDaysFromEpoch(r, 0);
            PROCSATVEC(&r);
            const double a = Val(r.SemiMajorAxis), rs = Val(r.Height) + EquatorialRadius;
            ASSERT_TRUE(AllOutputsFinite(r)) << e << " " << anomaly;
            ASSERT_GE(rs, a * (1 - e) * (1 - 1e-9)) << e << " " << anomaly;
            ASSERT_LE(rs, a * (1 + e) * (1 + 1e-9)) << e << " " << anomaly;
        }
    }
}

}  // namespace
}  // namespace kepvec
