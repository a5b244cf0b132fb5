// The numeric helpers' values and reductions, including the edge cases the outputs
// inherit (unfolded angles, cuts toward zero) and the clamping of ArcSin and ArcCos.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "helpers.h"

namespace kepvec {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Constants, DerivedValuesMatchTheirDefinitions) {
    EXPECT_DOUBLE_EQ(PolarRadius, EquatorialRadius * (1 - 1 / 298.257223563));
    EXPECT_DOUBLE_EQ(J2Factor, 1.5 * 0.00108263);
    // The rates enter every instant's hour angle and sun, so they must be the very double
    // nearest their definition, worked out here in wider precision and rounded once.
    constexpr long double pi = std::numbers::pi_v<long double>;
    constexpr long double sunMeanRate = 2 * pi / 365.242197L;
    constexpr long double siderealRate = 2 * pi + sunMeanRate;
    EXPECT_EQ(SunMeanRate, static_cast<double>(sunMeanRate));
    EXPECT_EQ(SiderealRate, static_cast<double>(siderealRate));
    EXPECT_EQ(SiderealRatePerSecond, static_cast<double>(siderealRate / 86400));
    // The same doubles written out bit for bit.
    EXPECT_EQ(SunMeanRate, 0x1.19d9bc8fdcad7p-6);
    EXPECT_EQ(SiderealRate, 0x1.93398f00d2ae3p+2);
    EXPECT_EQ(SiderealRatePerSecond, 0x1.31da7f6efd1a5p-14);
}

TEST(IntPart, CutsTowardZero) {
    const struct {
        double x, expected;
    } cases[] = {{2.7, 2}, {-2.7, -2}, {-0.5, 0}, {0.5, 0}, {-3, -3}, {1e15 + 0.5, 1e15}};
    for (const auto &c : cases)
        EXPECT_EQ(IntPart(c.x), c.expected) << c.x;
}

TEST(TruncLong, CutsTowardZeroAndGivesIndefiniteOutsideRange) {
    EXPECT_EQ(TruncLong(728478.9), 728478);
    EXPECT_EQ(TruncLong(-5.9), -5);
    EXPECT_EQ(TruncLong(2147483647.5), 2147483647);
    EXPECT_EQ(TruncLong(-2147483648.5), INT32_MIN);
    EXPECT_EQ(TruncLong(3e9), INT32_MIN);
    EXPECT_EQ(TruncLong(kNaN), INT32_MIN);
}

TEST(DayNumber, ReferenceDaysAndLeapYears) {
    EXPECT_EQ(DayNumber(1990, 1, 0), 726482);
    EXPECT_EQ(DayNumber(1995, 1, 0), 728308);
    EXPECT_EQ(DayNumber(1995, 1, 0) + 170, 728478);
    EXPECT_EQ(DayNumber(1995, 12, 21), 728663);
    // The 30.6 products for months 4, 9 and 14 (March after the shift) are whole.
    EXPECT_EQ(DayNumber(2018, 4, 1) - DayNumber(2018, 3, 31), 1);
    EXPECT_EQ(DayNumber(2018, 9, 1) - DayNumber(2018, 8, 31), 1);
    EXPECT_EQ(DayNumber(2018, 2, 1) - DayNumber(2018, 1, 31), 1);
    // Every fourth year is a leap year, with no century exception.
    const struct {
        int32_t year, febDays;
    } years[] = {{2000, 29}, {1999, 28}, {2100, 29}, {2018, 28}, {1996, 29}};
    for (const auto &y : years)
        EXPECT_EQ(DayNumber(y.year, 3, 1) - DayNumber(y.year, 2, 28), y.febDays - 27) << y.year;
    for (int32_t d = 0; d <= 31; ++d)
        EXPECT_EQ(DayNumber(2018, 1, d), static_cast<int32_t>(IntPart(365.25 * 2017)) + d);
    EXPECT_EQ(DayNumber(2019, 1, 0) - DayNumber(2018, 1, 0), 365);
    EXPECT_EQ(DayNumber(2021, 1, 0) - DayNumber(2020, 1, 0), 366);
}

TEST(DayNumber, ExtremeYearsDoNotOverflow) {
    // Nothing meaningful comes out, but nothing undefined happens either.
    EXPECT_EQ(DayNumber(INT32_MIN, 1, 0), INT32_MIN);
    EXPECT_EQ(DayNumber(INT32_MAX, 3, 1), INT32_MIN);
}

TEST(AngleConversion, DegreesAndRadiansInTheOrderWritten) {
    EXPECT_EQ(DegToRad(180), Pi);
    EXPECT_EQ(DegToRad(90), Pi * 90 / 180);
    EXPECT_EQ(RadToDeg(Pi), 180);
    EXPECT_EQ(RadToDeg(1), 180 / Pi);
}

TEST(Sign, ThreeValues) {
    EXPECT_EQ(Sign(3.5), 1);
    EXPECT_EQ(Sign(-1e-300), -1);
    EXPECT_EQ(Sign(0), 0);
    EXPECT_EQ(Sign(-0.0), 0);
}

TEST(Atn2, QuadrantsAndTheMinusHalfPiCase) {
    const struct {
        double y, x, expected;
    } cases[] = {
        {1, 0, Pi / 2},      {-1, 0, -Pi / 2},     {0, 0, 0},
        {0, -1, Pi},         {-1, 1, 7 * Pi / 4},  {1, 1, Pi / 4},
        {1, -1, 3 * Pi / 4}, {-1, -1, 5 * Pi / 4}, {0, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(Atn2(c.y, c.x), c.expected, 1e-15) << c.y << "," << c.x;
}

TEST(ArcSinArcCos, UnfoldedRangesThroughAtn2) {
    const struct {
        double x, asin, acos;
    } cases[] = {
        {0, 0, Pi / 2},
        {1, Pi / 2, 0},
        {-1, -Pi / 2, Pi},
        {0.5, Pi / 6, Pi / 3},
        {-0.5, 11 * Pi / 6, -4 * Pi / 3},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(ArcSin(c.x), c.asin, 1e-15) << c.x;
        EXPECT_NEAR(ArcCos(c.x), c.acos, 1e-15) << c.x;
    }
    // The exact ends give exactly these angles, not rounded neighbours.
    EXPECT_EQ(ArcSin(1), HalfPi);
    EXPECT_EQ(ArcSin(-1), -HalfPi);
    EXPECT_EQ(ArcSin(0), 0);
    EXPECT_EQ(ArcCos(1), 0);
    EXPECT_EQ(ArcCos(-1), HalfPi + HalfPi);
    EXPECT_NEAR(RadToDeg(ArcCos(-0.5)), -240.0, 1e-12);
}

TEST(ArcSinArcCos, ArgumentARoundingStepOutsideIsClamped) {
    const double above = std::nextafter(1.0, 2.0);
    const double below = std::nextafter(-1.0, -2.0);
    EXPECT_EQ(ArcSin(above), HalfPi);
    EXPECT_EQ(ArcSin(below), -HalfPi);
    EXPECT_EQ(ArcCos(above), 0);
    EXPECT_EQ(ArcCos(below), Pi);
    EXPECT_FALSE(std::isnan(ArcSin(1 + 1e-12)));
}

TEST(SineOfCosine, NeverNegativeUnderTheRoot) {
    EXPECT_EQ(SineOfCosine(0), 1);
    EXPECT_EQ(SineOfCosine(1), 0);
    EXPECT_EQ(SineOfCosine(std::nextafter(1.0, 2.0)), 0);
    EXPECT_EQ(SineOfCosine(std::nextafter(-1.0, -2.0)), 0);
    EXPECT_DOUBLE_EQ(SineOfCosine(0.6), 0.8);
}

TEST(Power, ThroughExpAndLog) {
    EXPECT_EQ(Power(8, 1.0 / 3.0), std::exp(1.0 / 3.0 * std::log(8.0)));
    EXPECT_NEAR(Power(8, 1.0 / 3.0), 2, 1e-15);
    EXPECT_NEAR(Power(2, 10), 1024, 1e-10);
}

TEST(Mod360, KeepsTheSign) {
    const struct {
        double x, expected;
    } cases[] = {{370, 10}, {-370, -10}, {-30, -30}, {-725, -5}, {720, 0}, {359.5, 359.5}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(Mod360(c.x), c.expected) << c.x;
}

TEST(SinCos, SameBitsAsSeparateCalls) {
    // Pairing sine and cosine must not change a result.
    const double angles[] = {0.0, 1e-9, 0.5, -2.2, 3.14159, 100.25, -64600.123, 1e6 + 0.3};
    for (double a : angles) {
        const SinCosPair p = SinCos(a);
        volatile double x = a;
        EXPECT_EQ(p.sin, std::sin(x)) << a;
        EXPECT_EQ(p.cos, std::cos(x)) << a;
    }
}

}  // namespace
}  // namespace kepvec
