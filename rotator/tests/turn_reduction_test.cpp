// The FODTRACK reduction by whole turns against the plain loop it stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "external.h"

namespace rotator {
namespace {

double PlainLoop(double a) {
    while (a < 0)
        a += 360;
    while (a > 360)
        a -= 360;
    return a;
}

double PlainSubtractWhileAtLeast(double a, double bound) {
    while (a >= bound)
        a -= 360;
    return a;
}

TEST(TurnReduction, MatchesThePlainLoopWhereItRunsQuickly) {
    std::vector<double> values = {0,           360,        360.0000001, 720,        725,
                                  -0.1,        -360,       -720,        -720.1,     359.999,
                                  1e-300,      -1e-300,    1e6 + 0.3,   -1e6 - 0.7, 123456789.123,
                                  -98765432.1, 3.6e8 + 0.5};
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> wide(-4e8, 4e8);
    for (int i = 0; i < 40; ++i)
        values.push_back(wide(random));
    for (const double value : values) {
        EXPECT_EQ(ReduceWholeTurns(value), PlainLoop(value)) << std::hexfloat << value;
    }
}

// Above 2^56 a step of 360 rounds; the skipping must land where the loop's steps land.
TEST(TurnReduction, SkipsThroughRoundingBinadesAsTheLoopSteps) {
    std::mt19937_64 random(7);
    for (int exponent = 56; exponent < 62; ++exponent) {
        const double binade = std::ldexp(1.0, exponent);
        const double ulp = std::ldexp(1.0, exponent - 52);
        for (int i = 0; i < 12; ++i) {
            const double a = binade + ulp * static_cast<double>(random() % 40000);
            // Bounds inside this binade and, from 2^57 on, in the binade below.
            const double below = exponent > 56 ? binade - ulp * 3000 : binade;
            const double bound = below + ulp * static_cast<double>(random() % 20000);
            if (bound > a) continue;
            EXPECT_EQ(SubtractTurnsWhileAtLeast(a, bound), PlainSubtractWhileAtLeast(a, bound))
                << std::hexfloat << a << " down to " << bound;
        }
    }
}

TEST(TurnReduction, EndsInRangeWhereTheLoopNeverWould) {
    for (const double value : {1e17, -1e17, 0x1p56 + 16, 0x1p62 - 512, 4.7e18, 1e20, -1e20,
                               std::numeric_limits<double>::max()}) {
        const double reduced = ReduceWholeTurns(value);
        EXPECT_GE(reduced, 0) << value;
        EXPECT_LE(reduced, 360) << value;
    }
    // Where subtracting 360 changes nothing, the range comes from fmod.
    EXPECT_EQ(ReduceWholeTurns(1e20), std::fmod(1e20, 360));
    EXPECT_EQ(ReduceWholeTurns(-1e20), std::fmod(-1e20, 360) + 360);
    EXPECT_TRUE(std::isnan(ReduceWholeTurns(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(ReduceWholeTurns(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace rotator
