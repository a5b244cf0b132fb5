// Every output of PROCSATVEC, bit for bit, for a table of element sets, modes and
// instants. The values in golden_values.inc were captured from the plain step-by-step
// implementation before any speed work, and captured again when the sun and sidereal
// rates became their correctly rounded doubles; a separate step-by-step version (separate
// sine and cosine calls, steps in their written order) gave the same bits then. A change
// that alters a single bit fails here.
// To regenerate (only when a result is meant to change):
//   ./BUILD/bin/kepvec_tests --gtest_also_run_disabled_tests
//       --gtest_filter='*PrintGoldenValues' | grep '^{' > kepvec/tests/golden_values.inc
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fixtures.h"

namespace {

using kepvec_test::Elements;

// The outputs in record order, then the workspace PROCINIT leaves.
#define KEPVEC_GOLDEN_FIELDS(X)                                                                \
    X(RangeRate)                                                                               \
    X(Squint)                                                                                  \
    X(Azimuth)                                                                                 \
    X(Elevation)                                                                               \
    X(Phase)                                                                                   \
    X(Range)                                                                                   \
    X(SubLongitude)                                                                            \
    X(SubLatitude)                                                                             \
    X(Height) X(Illumination) X(SunOrbitLatitude) X(SunOrbitLongitude) X(CurrentNode)          \
        X(CurrentPerigee) X(OrbitNumber) X(FootprintAngle) X(CosSubLatitude) X(SinSubLatitude) \
            X(CosSubLongitude) X(SinSubLongitude) X(SinFootprint) X(CosFootprint) X(Eclipsed)  \
                X(Visible) X(SunDeclination) X(SunLongitude) X(StationPosition[0])             \
                    X(StationPosition[1]) X(StationPosition[2]) X(StationVelocity[0])          \
                        X(SemiMajorAxis) X(SemiMinorAxis) X(PrecessionConstant) X(PerigeeRate) \
                            X(DragCoefficient) X(EpochSiderealAngle) X(EpochSunLongitude)      \
                                X(EpochSunAnomaly) X(AntennaVector[1])

#define KEPVEC_GOLDEN_NAME(f) #f,
#define KEPVEC_GOLDEN_VALUE(f) static_cast<double>(r.f),

constexpr const char *kFieldNames[] = {KEPVEC_GOLDEN_FIELDS(KEPVEC_GOLDEN_NAME)};
constexpr size_t kFieldCount = std::size(kFieldNames);

// Low orbits (AO-91 and ISS elements with other drag terms), a Molniya-type orbit, a
// geostationary satellite, a decayed one, and a high-eccentricity one.
constexpr Elements kLow{2018,      20.28504858, 0.00001036 / 2, 97.6978,     317.6896,
                        0.0261398, 33.3164,     328.4197,       14.77849542, 926};
constexpr Elements kStation{2018,      20.89808844, 0.00002078 / 2, 51.6424,     32.9776,
                            0.0003646, 28.7227,     39.5332,        15.54190080, 9561};
constexpr Elements kMolniya{2018, 20.5, 0, 63.4, 120.0, 0.72, 270.0, 10.0, 2.00563, 500};
constexpr Elements kGeo{2018, 20.5, 0, 0.05, 80.0, 0.0002, 10.0, 200.0, 1.00273791, 3000};
constexpr Elements kDecayed{2018, 20.5, 0.01, 51.6, 10.0, 0.001, 0.0, 0.0, 17.5, 1};
constexpr Elements kEccentric{2018, 20.5, 0.0001, 30.0, 300.0, 0.95, 45.0, 5.0, 0.9, 10};

struct GoldenCase {
    const Elements *elements;
    kepvec_test::Station station;
    int16_t sunOnly, attitudeMode, phaseUnits;
    double attitudeLongitude, attitudeLatitude;
    double days;  // from the epoch
};

const GoldenCase kCases[] = {
    {&kLow, kepvec_test::kLeiden, 0, 1, 0, 0, 0, 0},
    {&kLow, kepvec_test::kLeiden, 0, 0, 1, 0, 0, 0.0371},
    {&kLow, kepvec_test::kLeiden, 0, 3, 0, 0, 0, -2.613},
    {&kLow, {-33.9, 18.4, 120}, 0, 2, 1, 35, -12, 5.25},
    {&kMolniya, kepvec_test::kLeiden, 0, 1, 0, 180, 0, 0.1},
    {&kMolniya, {64.8, -147.7, 200}, 0, 0, 1, 0, 0, 0.77},
    {&kMolniya, {-77.8, 166.7, 0}, 0, 3, 0, 0, 0, -12.4},
    {&kStation, kepvec_test::kLeiden, 0, 1, 1, 90, 45, 0.0123},
    {&kStation, {0, 0, 0}, 0, 0, 0, 0, 0, 30.001},
    {&kGeo, kepvec_test::kLeiden, 0, 1, 0, 0, 0, 0.5},
    {&kGeo, {90, 0, 0}, 0, 3, 1, 0, 0, 100.0},
    {&kDecayed, kepvec_test::kLeiden, 0, 1, 0, 0, 0, 1.0},
    {&kEccentric, kepvec_test::kLeiden, 0, 1, 0, 10, 10, 0.3},
    {&kEccentric, kepvec_test::kLeiden, 0, 0, 1, 0, 0, -3.3},
    {&kLow, kepvec_test::kLeiden, 1, 1, 0, 0, 0, 4000.123},
};

std::vector<double> Compute(const GoldenCase &c) {
    SatelliteRecord r = kepvec_test::Filled(*c.elements, c.station);
    r.AttitudeLongitude = c.attitudeLongitude;
    r.AttitudeLatitude = c.attitudeLatitude;
    r.AttitudeMode = c.attitudeMode;
    r.PhaseUnits = c.phaseUnits;
    PROCINIT(&r, c.sunOnly);
    kepvec_test::AtDaysFromEpoch(r, c.days);
    PROCSATVEC(&r);
    return {KEPVEC_GOLDEN_FIELDS(KEPVEC_GOLDEN_VALUE)};
}

const double kGolden[][kFieldCount] = {
#include "golden_values.inc"
};
static_assert(std::size(kGolden) == std::size(kCases));

// The golden values come from glibc's libm, whose functions are correctly rounded in nearly
// every case; another C library (mingw-w64's on Windows) rounds some results of its sine,
// cosine and arctangent differently, and those few units in the last place then travel
// through the model. There the outputs must agree to a relative 1e-12 instead.
#if defined(__GLIBC__)
constexpr bool kSameLibm = true;
#else
constexpr bool kSameLibm = false;
#endif
constexpr double kOtherLibmTolerance = 1e-12;

TEST(Golden, EveryOutputBitForBit) {
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const std::vector<double> got = Compute(kCases[i]);
        for (size_t f = 0; f < kFieldCount; ++f) {
            if (kSameLibm) {
                EXPECT_EQ(std::bit_cast<uint64_t>(got[f]), std::bit_cast<uint64_t>(kGolden[i][f]))
                    << "case " << i << " field " << kFieldNames[f] << ": " << got[f] << " vs "
                    << kGolden[i][f];
            } else {
                EXPECT_NEAR(got[f], kGolden[i][f],
                            kOtherLibmTolerance * std::max(1.0, std::fabs(kGolden[i][f])))
                    << "case " << i << " field " << kFieldNames[f];
            }
        }
    }
}

TEST(Golden, DISABLED_PrintGoldenValues) {
    for (const GoldenCase &c : kCases) {
        const std::vector<double> got = Compute(c);
        std::printf("{");
        for (double v : got)
            std::printf("%a, ", v);
        std::printf("},\n");
    }
}

}  // namespace
