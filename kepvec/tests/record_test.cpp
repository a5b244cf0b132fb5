// The record as the host sees it: its size, the bytes kepvec must never touch, and the
// outputs each mode leaves alone. The layout itself is checked at compile time in the
// header, from C as well as C++ (record_layout.c).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "fixtures.h"

namespace {

constexpr uint8_t kPattern = 0xA5;

struct ByteRange {
    const char *what;
    size_t begin, end;  // [begin, end)
};

// The host areas and reserved ranges.
constexpr ByteRange kNeverTouched[] = {
    {"host 0..13", 0, 14},       {"host 34..61", 34, 62},         {"host 118..119", 118, 120},
    {"host 136..143", 136, 144}, {"reserved 308..315", 308, 316}, {"reserved 664..671", 664, 672},
};

// What sun-only mode must leave: the satellite inputs it does not convert, the satellite
// workspace, and every output except the sub-solar point.
constexpr ByteRange kSatelliteOnly[] = {
    {"satellite inputs", 26, 34},
    {"satellite elements", 62, 118},
    {"attitude", 120, 136},
    {"satellite workspace", 316, 372},
    {"antenna and inclination", 428, 468},
    {"satellite outputs, Eclipsed, Visible", 468, 648},
};

bool Untouched(const SatelliteRecord &r, const ByteRange &range) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(&r);
    for (size_t i = range.begin; i < range.end; ++i)
        if (bytes[i] != kPattern) return false;
    return true;
}

TEST(SatelliteRecord, IsPackedTo674Bytes) {
    EXPECT_EQ(sizeof(SatelliteRecord), 674u);
}

TEST(Exports, WepReturnsOne) {
    EXPECT_EQ(WEP(0), 1);
}

TEST(SatelliteRecord, HostAreasSurviveBothCallsInEveryMode) {
    for (int16_t sunOnly : {int16_t{0}, int16_t{1}}) {
        for (int16_t mode : {int16_t{0}, int16_t{1}, int16_t{3}}) {
            SatelliteRecord r =
                kepvec_test::Filled(kepvec_test::kMolniya, kepvec_test::kLeiden, kPattern);
            r.AttitudeMode = mode;
            PROCINIT(&r, sunOnly);
            for (double days : {0.0, 0.4, -3.0}) {
                kepvec_test::AtDaysFromEpoch(r, days);
                PROCSATVEC(&r);
                for (const ByteRange &range : kNeverTouched)
                    EXPECT_TRUE(Untouched(r, range))
                        << range.what << " sunOnly " << sunOnly << " mode " << mode;
            }
        }
    }
}

TEST(SatelliteRecord, SunOnlyLeavesEverySatelliteFieldAlone) {
    SatelliteRecord r = kepvec_test::Filled(kepvec_test::kMolniya, kepvec_test::kLeiden, kPattern);
    // Only the station inputs are needed; everything satellite keeps the host's pattern.
    std::memset(reinterpret_cast<uint8_t *>(&r) + 26, kPattern, 8);
    std::memset(reinterpret_cast<uint8_t *>(&r) + 62, kPattern, 56);
    std::memset(reinterpret_cast<uint8_t *>(&r) + 120, kPattern, 16);
    PROCINIT(&r, 1);
    kepvec_test::AtDaysFromEpoch(r, 12.25);
    PROCSATVEC(&r);
    for (const ByteRange &range : kSatelliteOnly)
        EXPECT_TRUE(Untouched(r, range)) << range.what;
    EXPECT_EQ(kepvec_test::Val(r.SunOnly), 1);
    EXPECT_NE(kepvec_test::Val(r.SunDeclination), kepvec_test::Val(r.SunLongitude));
}

TEST(SatelliteRecord, AttitudeModeZeroLeavesIllumination) {
    SatelliteRecord r = kepvec_test::Filled(kepvec_test::kAO91, kepvec_test::kLeiden, kPattern);
    r.AttitudeMode = 0;
    PROCINIT(&r, 0);
    kepvec_test::AtDaysFromEpoch(r, 0.01);
    PROCSATVEC(&r);
    EXPECT_TRUE(Untouched(r, {"Illumination", 540, 548}));
    // Everything else of the outputs was written.
    EXPECT_FALSE(Untouched(r, {"Squint", 476, 484}));
    const int16_t eclipsed = r.Eclipsed, visible = r.Visible;
    EXPECT_TRUE(eclipsed == 0 || eclipsed == 1);
    EXPECT_TRUE(visible == 0 || visible == 1);
}

}  // namespace
