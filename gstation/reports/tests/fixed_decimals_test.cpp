// Fixed decimals as the reports write them: the same text as fmt's "{:.Nf}" for every double.
#include "reports/fixed_decimals.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace gstation {
namespace {

std::string fixed(double value, int decimals) {
    std::string out = "x";  // appended to what is there
    appendFixed(out, value, decimals);
    return out.substr(1);
}

TEST(FixedDecimals, TiesSignsAndEdgesAsWorkedOut) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {0.125, 2, "0.12"},  // exactly half way: to the even digit
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {0.25, 1, "0.2"},
        {0.35, 1, "0.3"},  // the double is a little below 0.35
        {0.45, 1, "0.5"},  // and this one a little above 0.45
        {-0.125, 2, "-0.12"},
        {-0.0, 2, "-0.00"},  // the formatter keeps the sign of zero
        {-0.001, 2, "-0.00"},
        {0.0, 0, "0"},
        {359.995, 2, "360.00"},
        {1e-300, 2, "0.00"},
        {-4.9e-324, 1, "-0.0"},
        {9007199254740991.0, 2, "9007199254740991.00"},  // the last double with a fraction bit
        {9007199254740992.0, 1, "9007199254740992.0"},   // beyond: the formatter's own
        {1e20, 0, "100000000000000000000"},
        {inf, 2, "inf"},
        {-inf, 1, "-inf"},
        {std::nan(""), 2, "nan"},
        {123.456, 3, "123.456"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;
}

// Random doubles over the ranges the reports write (angles, durations, Doppler shifts in Hz)
// and far beyond, each against the formatter; and every double next to a decimal tie.
TEST(FixedDecimals, SameTextAsTheFormatterForRandomAndNearTieValues) {
    std::mt19937_64 random(20180121);
    int faults = 0;
    auto check = [&](double value) {
        for (int d = 0; d <= 3; ++d) {
            std::string expected = fmt::format("{:.{}f}", value, d);
            if (fixed(value, d) != expected && ++faults <= 10)
                ADD_FAILURE() << fmt::format("{:a}", value) << " to " << d << ": "
                              << fixed(value, d) << ", the formatter " << expected;
        }
    };
    for (double scale : {1e-3, 1.0, 90.0, 360.0, 86400.0, 6e5, 1e7, 1e12, 1e16}) {
        std::uniform_real_distribution<double> in(-scale, scale);
        for (int i = 0; i < 20000; ++i)
            check(in(random));
    }
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();  // any pattern: subnormals, huge values, NaNs
        double value;
        std::memcpy(&value, &bits, sizeof value);
        check(value);
    }
    std::uniform_int_distribution<int> ties(-400000, 400000);
    for (int i = 0; i < 20000; ++i) {
        double tie = (ties(random) + 0.5) / 1000.0;  // near x.xxx5, a tie of three decimals
        for (double v : {std::nextafter(tie, -1e9), tie, std::nextafter(tie, 1e9)})
            check(v);
        check(ties(random) / 8.0);  // exact ties of one and two decimals, and of none
    }
    EXPECT_EQ(faults, 0);
}

}  // namespace
}  // namespace gstation
