// Position read-out: the select cycles on the ports and the conversion of counts to degrees.
#include <cmath>

#include "station_fixture.h"

namespace rotator::testing {
namespace {

using ::testing::ElementsAreArray;

class ReadoutTest : public StationTest {};

// Each cycle writes its select bytes, waits, reads the count, and leaves 64 (azimuth) or 0
// (elevation) on the control port.
TEST_F(ReadoutTest, CyclesSelectThenReadTheCount) {
    sim::RotatorStation &station = Install();
    station.Azimuth().count = 77;
    station.Elevation().count = 33;
    RotatorControl control = Control();
    REQUESTAZIMUTHAD(&control);
    EXPECT_THAT(station.Log(), ElementsAreArray(AzimuthCycle(77)));
    EXPECT_EQ(station.PortValue(kControlPort), 64);
    EXPECT_EQ(Value(control.AzCount), 77);
    station.ClearLog();
    REQUESTELEVATIONAD(&control);
    EXPECT_THAT(station.Log(), ElementsAreArray(ElevationCycle(33)));
    EXPECT_EQ(station.PortValue(kControlPort), 0);
    EXPECT_EQ(Value(control.ElCount), 33);
}

TEST_F(ReadoutTest, GainReadoutsRunTheSameCycles) {
    sim::RotatorStation &station = Install();
    station.Azimuth().count = 5;
    station.Elevation().count = 6;
    RotatorData data{};
    data.ControlPort = kControlPort;
    data.DataPort = kDataPort;
    data.AzDivisor = data.ElDivisor = 1;
    GETAZIMUTHDATA(&data);
    GETELEVATIONDATA(&data);
    std::vector<Event> expected = AzimuthCycle(5);
    for (const Event &event : ElevationCycle(6))
        expected.push_back(event);
    EXPECT_THAT(station.Log(), ElementsAreArray(expected));
    EXPECT_EQ(Value(data.AzCount), 5);
    EXPECT_EQ(Value(data.ElCount), 6);
}

struct CountAngle {
    uint16_t count;
    double degrees;
};

// Calibration 0..255: the turn starts and ends at 180 degrees.
TEST_F(ReadoutTest, AzimuthInterpolatesOverATurnFrom180) {
    sim::RotatorStation &station = Install();
    const CountAngle cases[] = {{0, 180},
                                {64, 270.3529411764706},
                                {127, 359.2941176470588},
                                {128, 0.7058823529411739},
                                {191, 89.64705882352939},
                                {255, 180}};
    for (const CountAngle &c : cases) {
        station.Azimuth().count = c.count;
        RotatorControl control = Control(0, 255);
        REQUESTAZIMUTHAD(&control);
        EXPECT_NEAR(Value(control.Azimuth), c.degrees, 1e-9) << "count " << c.count;
    }
}

// Calibration 10..200 spans 0..90 degrees; counts beyond it are not limited.
TEST_F(ReadoutTest, ElevationInterpolatesWithoutLimits) {
    sim::RotatorStation &station = Install();
    const CountAngle cases[] = {
        {10, 0}, {105, 45}, {200, 90}, {255, 116.05263157894737}, {0, -4.7368421052631575}};
    for (const CountAngle &c : cases) {
        station.Elevation().count = c.count;
        RotatorControl control = Control(0, 255, 10, 200);
        REQUESTELEVATIONAD(&control);
        EXPECT_NEAR(Value(control.Elevation), c.degrees, 1e-9) << "count " << c.count;
    }
}

TEST_F(ReadoutTest, ReversedAzimuthCalibrationRunsTheScaleBackwards) {
    sim::RotatorStation &station = Install();
    station.Azimuth().count = 64;
    RotatorControl control = Control(255, 0);
    REQUESTAZIMUTHAD(&control);
    // (64 - 255) x 360 / (0 - 255) = 269.647..., shifted down by 180.
    EXPECT_NEAR(Value(control.Azimuth), 89.64705882352942, 1e-9);
}

// Both differences are 16-bit signed integers: a calibration span beyond 32767 counts wraps.
TEST_F(ReadoutTest, CountDifferencesWrapAt16Bits) {
    sim::RotatorStation &station = Install();
    station.Azimuth().count = 100;
    station.Elevation().count = 255;
    RotatorControl control = Control(-32000, 1000, -32700, 100);
    REQUESTAZIMUTHAD(&control);
    REQUESTELEVATIONAD(&control);
    // Azimuth: 32100 x 360 / (33000 - 65536), below 180 so shifted up by 180.
    EXPECT_NEAR(Value(control.Azimuth), -175.1758052618638, 1e-9);
    // Elevation: (32955 - 65536) x 90 / (32800 - 65536).
    EXPECT_NEAR(Value(control.Elevation), 89.57386363636364, 1e-9);
}

struct GainCase {
    uint16_t count;
    int16_t zero, gain, divisor;
    double scale, offset, degrees;
};

// (count - zero) x gain as a 16-bit product, / divisor x scale + offset, no folding.
TEST_F(ReadoutTest, GainDivisorScaleAndOffsetApplyInOrder) {
    sim::RotatorStation &station = Install();
    const GainCase cases[] = {
        {100, 0, 1, 1, 1.5, 0, 150},
        {100, 0, 1, 1, 1.5, 10, 160},
        {100, 200, 3, -2, 0.5, 1, 76},            // signed: (-100 x 3) / -2 x 0.5 + 1
        {7, 0, 1, 2, 1, 0, 3.5},                  // a real division, not an integer one
        {255, 0, 200, 1, 1, 0, 51000.0 - 65536},  // the 16-bit product wraps
        {250, 0, 2, 1, 1, 400, 900},              // 500 + 400: nothing folds into 0..360
    };
    for (const GainCase &c : cases) {
        station.Azimuth().count = c.count;
        station.Elevation().count = c.count;
        RotatorData data{};
        data.ControlPort = kControlPort;
        data.DataPort = kDataPort;
        data.AzZeroCount = data.ElZeroCount = c.zero;
        data.AzGain = data.ElGain = c.gain;
        data.AzDivisor = data.ElDivisor = c.divisor;
        data.AzScale = data.ElScale = c.scale;
        data.AzOffset = data.ElOffset = c.offset;
        GETAZIMUTHDATA(&data);
        GETELEVATIONDATA(&data);
        EXPECT_DOUBLE_EQ(Value(data.Azimuth), c.degrees)
            << "count " << c.count << " gain " << c.gain;
        EXPECT_DOUBLE_EQ(Value(data.Elevation), c.degrees)
            << "count " << c.count << " gain " << c.gain;
    }
}

TEST_F(ReadoutTest, EachReadoutLeavesTheOtherAxisAlone) {
    sim::RotatorStation &station = Install();
    station.Azimuth().count = 10;
    station.Elevation().count = 20;
    RotatorControl control = Control();
    control.ElCount = 999;
    control.Elevation = -1234.5;
    REQUESTAZIMUTHAD(&control);
    EXPECT_EQ(Value(control.ElCount), 999);
    EXPECT_EQ(Value(control.Elevation), -1234.5);
    control.AzCount = 888;
    control.Azimuth = 4321.5;
    REQUESTELEVATIONAD(&control);
    EXPECT_EQ(Value(control.AzCount), 888);
    EXPECT_EQ(Value(control.Azimuth), 4321.5);

    RotatorData data{};
    data.ControlPort = kControlPort;
    data.DataPort = kDataPort;
    data.AzDivisor = data.ElDivisor = 1;
    data.ElCount = 999;
    data.Elevation = -1234.5;
    GETAZIMUTHDATA(&data);
    EXPECT_EQ(Value(data.ElCount), 999);
    EXPECT_EQ(Value(data.Elevation), -1234.5);
    data.AzCount = 888;
    data.Azimuth = 4321.5;
    GETELEVATIONDATA(&data);
    EXPECT_EQ(Value(data.AzCount), 888);
    EXPECT_EQ(Value(data.Azimuth), 4321.5);
}

// Equal calibration counts and zero divisors are the host's error; they must not crash.
TEST_F(ReadoutTest, DegenerateCalibrationNeitherCrashesNorTraps) {
    sim::RotatorStation &station = Install();
    station.Azimuth().count = 100;
    station.Elevation().count = 50;
    RotatorControl control = Control(100, 100, 50, 50);
    REQUESTAZIMUTHAD(&control);
    REQUESTELEVATIONAD(&control);
    EXPECT_EQ(Value(control.AzCount), 100);
    EXPECT_EQ(Value(control.ElCount), 50);
    RotatorData data{};
    data.ControlPort = kControlPort;
    data.DataPort = kDataPort;
    data.AzGain = data.ElGain = 1;
    GETAZIMUTHDATA(&data);
    GETELEVATIONDATA(&data);
    EXPECT_FALSE(std::isfinite(data.Azimuth));
    EXPECT_FALSE(std::isfinite(data.Elevation));
}

}  // namespace
}  // namespace rotator::testing
