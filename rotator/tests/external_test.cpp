// FODTRACK and IF100 transfers on a parallel port: values written back and port bytes.
#include <chrono>
#include <cmath>
#include <limits>

#include "station_fixture.h"

namespace rotator::testing {
namespace {

using ::testing::ElementsAreArray;

constexpr uint16_t kBase = 0x378;
constexpr uint16_t kControl = kBase + 2;

class ExternalTest : public StationTest {
  protected:
    static std::vector<Event> Fodtrack(uint8_t azimuthByte, uint8_t elevationByte) {
        return {W(kControl, 2), W(kBase, azimuthByte),   W(kControl, 1),
                W(kControl, 0), W(kBase, elevationByte), W(kControl, 1)};
    }
    // Bit 15 first: d, d + 2, d for every bit, then 0.
    static std::vector<Event> If100(uint16_t word) {
        std::vector<Event> events;
        for (int bit = 15; bit >= 0; --bit) {
            const auto d = static_cast<uint16_t>((word >> bit) & 1);
            for (const uint16_t value : {d, static_cast<uint16_t>(d + 2), d}) {
                events.push_back(W(kBase, value));
            }
        }
        events.push_back(W(kBase, 0));
        return events;
    }
    static AzElCommand Command(double azimuth, double elevation) {
        AzElCommand command{};
        command.BasePort = kBase;
        command.Azimuth = azimuth;
        command.Elevation = elevation;
        return command;
    }
};

struct FodtrackCase {
    double azimuth, elevation;
    double azimuthAfter, elevationAfter;
    uint8_t azimuthByte, elevationByte;
};

TEST_F(ExternalTest, FodtrackSendsBothBytesWithTheirStrobes) {
    const FodtrackCase cases[] = {
        {0, 0, 0, 0, 128, 0},          {-90, 45, -90, 45, 64, 64},
        {725, 90, 5, 90, 131, 128},    {359.7, 180, -1, 180, 127, 255},
        {180, 200, -180, 0, 0, 0},     {360, -1, 0, 0, 128, 0},
        {90, 30.5, 90, 30.5, 191, 43}, {-725.5, 10, -6, 10, 123, 14},
        {720, 0, 0, 0, 128, 0},
    };
    for (const FodtrackCase &c : cases) {
        sim::RotatorStation &station = Install();
        AzElCommand command = Command(c.azimuth, c.elevation);
        EXPECT_EQ(SETFODTRACKAZEL(&command), 0);
        SCOPED_TRACE(::testing::Message()
                     << "azimuth " << c.azimuth << " elevation " << c.elevation);
        EXPECT_EQ(Value(command.Azimuth), c.azimuthAfter);
        EXPECT_EQ(Value(command.Elevation), c.elevationAfter);
        EXPECT_THAT(station.Log(), ElementsAreArray(Fodtrack(c.azimuthByte, c.elevationByte)));
    }
}

// The reduction by whole turns ends for every finite azimuth, and a non-finite one still
// gives a whole degree in range.
TEST_F(ExternalTest, FodtrackEndsForHugeAndNonFiniteAzimuths) {
    const double cases[] = {1e17,
                            -1e17,
                            3e18,
                            1e20,
                            -1e20,
                            1.7e308,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double azimuth : cases) {
        sim::RotatorStation &station = Install();
        AzElCommand command = Command(azimuth, std::numeric_limits<double>::quiet_NaN());
        const auto started = std::chrono::steady_clock::now();
        SETFODTRACKAZEL(&command);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_GE(Value(command.Azimuth), -180) << azimuth;
        EXPECT_LE(Value(command.Azimuth), 179) << azimuth;
        EXPECT_EQ(Value(command.Azimuth), std::trunc(command.Azimuth)) << azimuth;
        EXPECT_EQ(station.Log().size(), 6u);
    }
}

struct If100Case {
    double azimuth, elevation;
    double azimuthAfter, elevationAfter;
    uint16_t word;
};

TEST_F(ExternalTest, If100ClocksOutTheWordMostSignificantBitFirst) {
    const If100Case cases[] = {
        {0, 0, 180 / 1.4091, 0, 0x007F},
        {180, 90, 0, 90 * 1.4193, 0x7F00},
        {90, 45, 270 / 1.4091, 45 * 1.4193, 0x3FBF},
        {270, -10, 90 / 1.4091, 0, 0x003F},
    };
    for (const If100Case &c : cases) {
        sim::RotatorStation &station = Install();
        AzElCommand command = Command(c.azimuth, c.elevation);
        EXPECT_EQ(SETIF100AZEL(&command), 0);
        SCOPED_TRACE(::testing::Message()
                     << "azimuth " << c.azimuth << " elevation " << c.elevation);
        EXPECT_DOUBLE_EQ(Value(command.Azimuth), c.azimuthAfter);
        EXPECT_DOUBLE_EQ(Value(command.Elevation), c.elevationAfter);
        EXPECT_THAT(station.Log(), ElementsAreArray(If100(c.word)));
    }
}

TEST_F(ExternalTest, If100ZeroIsNineZeroBitsThenSevenOnes) {
    sim::RotatorStation &station = Install();
    AzElCommand command = Command(0, 0);
    SETIF100AZEL(&command);
    EXPECT_NEAR(Value(command.Azimuth), 127.7411, 1e-4);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 9; ++i)
        expected.insert(expected.end(), {0, 2, 0});
    for (int i = 0; i < 7; ++i)
        expected.insert(expected.end(), {1, 3, 1});
    expected.push_back(0);
    EXPECT_EQ(station.WritesTo(kBase), expected);
    EXPECT_TRUE(station.WritesTo(kControl).empty());
}

// Without refilling, the second call converts the converted values again.
TEST_F(ExternalTest, If100OnAnUnrefilledRecordConvertsAgain) {
    sim::RotatorStation &station = Install();
    AzElCommand command = Command(180, 90);  // becomes 0 and 127.737
    SETIF100AZEL(&command);
    station.ClearLog();
    SETIF100AZEL(&command);
    EXPECT_DOUBLE_EQ(Value(command.Azimuth), 180 / 1.4091);
    EXPECT_DOUBLE_EQ(Value(command.Elevation), 90 * 1.4193 * 1.4193);
    EXPECT_THAT(station.Log(), ElementsAreArray(If100(181 << 8 | 127)));
}

TEST_F(ExternalTest, EnableAndDisableSwitchOnlyTheControlLine) {
    sim::RotatorStation &station = Install();
    AzElCommand command = Command(12.5, 34.5);
    EXPECT_EQ(ENABLEIF100(&command), 0);
    EXPECT_EQ(DISABLEIF100(&command), 0);
    EXPECT_THAT(station.Log(), ElementsAreArray({W(kControl, 1), W(kControl, 0)}));
    EXPECT_EQ(Value(command.Azimuth), 12.5);
    EXPECT_EQ(Value(command.Elevation), 34.5);
}

}  // namespace
}  // namespace rotator::testing
