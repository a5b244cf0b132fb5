// The encoders: worked examples and the values they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "encoders.h"

namespace {

using rig::Bcd5;

// The lowest sixteen-bit value, -32768, has no positive counterpart in that width, so a conversion
// that simply negates its argument there cannot write it.
TEST(IntToText, WritesPlainDecimal) {
    EXPECT_STREQ(rig::IntToText(0).data(), "0");
    EXPECT_STREQ(rig::IntToText(11).data(), "11");
    EXPECT_STREQ(rig::IntToText(-7).data(), "-7");
    EXPECT_STREQ(rig::IntToText(32767).data(), "32767");
    EXPECT_STREQ(rig::IntToText(-32768).data(), "-32768");
}

TEST(FrequencyToBcd, PacksTwoDigitsAByteLeastSignificantFirst) {
    EXPECT_EQ(rig::FrequencyToBcd(145.8), (Bcd5{0x00, 0x00, 0x80, 0x45, 0x01}));
    // Hertz are rounded to the nearest whole number: 145800000.49 drops to ...000 and, on the next
    // line, 145800000.51 rises to ...001, which shows in the first byte.
    EXPECT_EQ(rig::FrequencyToBcd(145.80000049), (Bcd5{0x00, 0x00, 0x80, 0x45, 0x01}));
    EXPECT_EQ(rig::FrequencyToBcd(145.80000051), (Bcd5{0x01, 0x00, 0x80, 0x45, 0x01}));
    EXPECT_EQ(rig::FrequencyToBcd(1296.1), (Bcd5{0x00, 0x00, 0x10, 0x96, 0x12}));
    EXPECT_EQ(rig::FrequencyToBcd(0.0), (Bcd5{}));
    // The largest accepted value, 2147483647 Hz, fills all ten digits.
    EXPECT_EQ(rig::FrequencyToBcd(2147.483647), (Bcd5{0x47, 0x36, 0x48, 0x47, 0x21}));
}

// The three bytes are the middle ones of the five-byte form. 145.8 MHz is 00 00 80 45 01 there, so
// the offset loses the leading 01 and keeps 00 80 45.
TEST(OffsetToBcd, KeepsTheKilohertzToMegahertzBytes) {
    EXPECT_EQ(rig::OffsetToBcd(0.6), (rig::Bcd3{0x00, 0x60, 0x00}));
    EXPECT_EQ(rig::OffsetToBcd(145.8), (rig::Bcd3{0x00, 0x80, 0x45}));
}

TEST(FrequencyToDigits, WritesElevenDigits) {
    auto text = [](double mhz) {
        const auto digits = rig::FrequencyToDigits(mhz);
        // A refusal becomes a word, so an unexpected one fails the comparison instead of
        // dereferencing an empty result.
        return digits ? std::string(digits->begin(), digits->end()) : std::string("refused");
    };
    EXPECT_EQ(text(1296.1), "01296100000");
    EXPECT_EQ(text(145.8), "00145800000");
    EXPECT_EQ(text(14.25), "00014250000");
    EXPECT_EQ(text(2147.483647), "02147483647");
}

TEST(Encoders, RefuseWhatDoesNotFitThirtyTwoBitsOfHertz) {
    // The limit holds before rounding: 2147.4836471 MHz is 2147483647.1 Hz, which would round to
    // the accepted maximum, yet it is refused.
    const double refused[] = {-0.000001,
                              -145.8,
                              2147.4836471,
                              1e9,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::nan("")};
    for (double mhz : refused) {
        SCOPED_TRACE(mhz);
        EXPECT_FALSE(rig::FrequencyToBcd(mhz));
        EXPECT_FALSE(rig::OffsetToBcd(mhz));
        EXPECT_FALSE(rig::FrequencyToDigits(mhz));
    }
}

}  // namespace
