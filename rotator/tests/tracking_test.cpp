// Tracking loop end to end on the simulated station: targets, passes, end stops, the
// give-up rules and STOPROTATORS.
#include <chrono>
#include <cmath>
#include <limits>

#include "station_fixture.h"

namespace rotator::testing {
namespace {

using ::testing::ElementsAreArray;

struct TargetCase {
    double degrees;
    int start;
    int count;  // where the axis comes to rest
};

class TrackingTest : public StationTest {
  protected:
    // The direction bytes CHECKTRACK wrote, one per pass.
    std::vector<uint8_t> DirectionBytes() {
        std::vector<uint8_t> bytes;
        for (const uint8_t value : Station().WritesTo(kControlPort)) {
            if ((value & 0xF0) == 0 && value != 0) bytes.push_back(value);
        }
        return bytes;
    }
    void ExpectStoppedAndArrived(const RotatorControl &control, int16_t result) {
        EXPECT_EQ(result, ROTATOR_TRACK_ARRIVED);
        EXPECT_EQ(Value(control.DirectionBits), 0);
        EXPECT_EQ(Value(control.AzDone), 1);
        EXPECT_EQ(Value(control.ElDone), 1);
        EXPECT_EQ(Station().PortValue(kControlPort), 0);
    }
    // Tracks the elevation from `c.start` towards `c.degrees`, the azimuth already at its
    // target, and expects the axis to rest at `c.count`.
    void ExpectElevationRestsAt(const TargetCase &c, int16_t elMin, int16_t elMax) {
        sim::RotatorStation::Options options;
        options.azimuth.count = 127;
        options.elevation.count = c.start;
        sim::RotatorStation &station = Install(options);
        RotatorControl control = Control(0, 255, elMin, elMax);
        control.AzTarget = 0;
        control.ElTarget = c.degrees;
        const int16_t result = CHECKTRACK(&control);
        SCOPED_TRACE(::testing::Message() << "elevation " << c.degrees << " from " << c.start);
        ExpectStoppedAndArrived(control, result);
        EXPECT_EQ(Value(control.ElCount), c.count);
        EXPECT_EQ(station.Elevation().count, c.count);
    }
};

// Azimuth calibration 0..255 (the turn from 180 to 180 degrees), from below and above.
TEST_F(TrackingTest, AzimuthComesToRestOnTheTargetCount) {
    const TargetCase cases[] = {{0, 30, 127},    {0, 250, 127},  {90, 30, 191},
                                {180, 90, 0},    {270, 200, 63}, {359.9, 0, 127},
                                {360, 200, 127}, {-10, 0, 120},  {-10, 240, 120}};
    for (const TargetCase &c : cases) {
        sim::RotatorStation::Options options;
        options.azimuth.count = c.start;
        options.elevation.count = 10;
        sim::RotatorStation &station = Install(options);
        RotatorControl control = Control(0, 255, 10, 200);
        control.AzTarget = c.degrees;
        control.ElTarget = 0;
        const int16_t result = CHECKTRACK(&control);
        SCOPED_TRACE(::testing::Message() << "azimuth " << c.degrees << " from " << c.start);
        ExpectStoppedAndArrived(control, result);
        EXPECT_EQ(Value(control.AzCount), c.count);
        EXPECT_EQ(station.Azimuth().count, c.count);
        EXPECT_EQ(Value(control.AzTarget), c.degrees);  // the target is never changed
    }
}

// Elevation calibration 10..200 (0 to 90 degrees); targets beyond end at the end stop.
TEST_F(TrackingTest, ElevationComesToRestOnTheTargetCountOrTheEndStop) {
    const TargetCase cases[] = {{0, 100, 10},  {45, 10, 105},  {45, 250, 105},
                                {90, 20, 200}, {120, 20, 200}, {-5, 150, 10}};
    for (const TargetCase &c : cases)
        ExpectElevationRestsAt(c, 10, 200);
}

// The direction test sees only the low 16 bits of the target count, as a signed value.
// Elevation calibration 0..90 makes the count equal the angle.
TEST_F(TrackingTest, TheTargetCountIsCutToItsLow16Bits) {
    const TargetCase cases[] = {
        {65536 + 45, 30, 45},  // low 16 bits 45: stops there, not at the end stop 90
        {32768 + 50, 60, 0},   // low 16 bits -32718: drives down to the end stop 0
    };
    for (const TargetCase &c : cases)
        ExpectElevationRestsAt(c, 0, 90);
}

TEST_F(TrackingTest, AtTheTargetItMakesOnePassWithOneReadoutOfEachAxis) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 191;
    options.elevation.count = 105;
    sim::RotatorStation &station = Install(options);
    RotatorControl control = Control();
    control.AzTarget = 90;
    control.ElTarget = 45;
    control.DirectionBits = 9;
    const int16_t result = CHECKTRACK(&control);
    std::vector<Event> expected = AzimuthCycle(191);
    for (const Event &event : ElevationCycle(105))
        expected.push_back(event);
    expected.push_back(W(kControlPort, 0));
    EXPECT_THAT(station.Log(), ElementsAreArray(expected));
    ExpectStoppedAndArrived(control, result);
}

// Azimuth 100 towards 120 drives bit 4; elevation 200 with target count 263 is at its end
// stop on the first pass, and from then on only the azimuth is read.
TEST_F(TrackingTest, AnAxisAtRestIsNeitherReadNorDrivenAgain) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 100;
    options.elevation.count = 200;
    sim::RotatorStation &station = Install(options);
    RotatorControl control = Control();
    control.AzTarget = -10;  // count 120
    control.ElTarget = 120;  // count 263
    const int16_t result = CHECKTRACK(&control);
    ExpectStoppedAndArrived(control, result);

    std::vector<Event> expected = AzimuthCycle(100);
    for (const Event &event : ElevationCycle(200))
        expected.push_back(event);
    expected.push_back(W(kControlPort, 4));
    for (uint16_t count = 101; count < 120; ++count) {
        for (const Event &event : AzimuthCycle(count))
            expected.push_back(event);
        expected.push_back(W(kControlPort, 4));
    }
    for (const Event &event : AzimuthCycle(120))
        expected.push_back(event);
    expected.push_back(W(kControlPort, 0));
    EXPECT_THAT(station.Log(), ElementsAreArray(expected));
}

TEST_F(TrackingTest, BothAxesMovingDriveTogetherUntilEachArrives) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 130;    // above 127: bit 8
    options.elevation.count = 100;  // below 105: bit 1
    Install(options);
    RotatorControl control = Control();
    control.AzTarget = 0;
    control.ElTarget = 45;
    ExpectStoppedAndArrived(control, CHECKTRACK(&control));
    // Three passes with both bits, two with the elevation alone.
    EXPECT_THAT(DirectionBytes(), ElementsAreArray({9, 9, 9, 1, 1}));
    // Once the azimuth is done the passes read only the elevation.
    std::vector<Event> expected;
    for (uint16_t pass = 0; pass < 6; ++pass) {
        if (pass < 4) {
            for (const Event &event : AzimuthCycle(static_cast<uint16_t>(130 - pass)))
                expected.push_back(event);
        }
        for (const Event &event : ElevationCycle(static_cast<uint16_t>(100 + pass)))
            expected.push_back(event);
        expected.push_back(W(kControlPort, pass < 3 ? 9 : pass < 5 ? 1 : 0));
    }
    EXPECT_THAT(Station().Log(), ElementsAreArray(expected));
}

// With AzMaxCount below AzMinCount both end stops hold a count between them.
TEST_F(TrackingTest, ReversedCalibrationHoldsAnAxisBetweenItsCounts) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 100;
    options.elevation.count = 100;
    sim::RotatorStation &station = Install(options);
    RotatorControl control = Control(200, 50, 150, 20);
    control.AzTarget = 0;
    control.ElTarget = 10;
    ExpectStoppedAndArrived(control, CHECKTRACK(&control));
    EXPECT_EQ(station.WritesTo(kControlPort).back(), 0);
    EXPECT_TRUE(DirectionBytes().empty());
    EXPECT_EQ(station.Azimuth().count, 100);
    EXPECT_EQ(station.Elevation().count, 100);
}

// Elevation calibration from 150 down to 20: up means lower counts, still bit 2 for them.
TEST_F(TrackingTest, ReversedElevationDrivesTowardsLowerCountsWithBit2) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 127;
    options.elevation.count = 160;
    Install(options);
    RotatorControl control = Control(0, 255, 150, 20);  // ElMin above ElMax
    control.ElTarget = 0;                               // count 150
    control.AzTarget = 0;
    ExpectStoppedAndArrived(control, CHECKTRACK(&control));
    EXPECT_EQ(Value(control.ElCount), 150);
    EXPECT_EQ(DirectionBytes(), std::vector<uint8_t>(10, 2));
}

// A motor that moves two counts at a time can never sit on an odd distance: it hunts over
// the target and CHECKTRACK gives up after the reversals, with the lines off.
TEST_F(TrackingTest, OvershootingMotorIsGivenUpOnAfterItsReversals) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 101;  // 19 counts below the target: an odd distance
    options.azimuth.step = 2;
    options.elevation.count = 105;
    sim::RotatorStation &station = Install(options);
    RotatorControl control = Control();
    control.AzTarget = -10;  // count 120
    control.ElTarget = 45;
    const auto started = std::chrono::steady_clock::now();
    const int16_t result = CHECKTRACK(&control);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(result, ROTATOR_TRACK_AZ_REVERSING);
    EXPECT_EQ(Value(control.AzDone), 0);
    EXPECT_EQ(Value(control.ElDone), 1);
    EXPECT_EQ(Value(control.DirectionBits), 0);
    EXPECT_EQ(station.PortValue(kControlPort), 0);
    int reversals = 0;
    const std::vector<uint8_t> bytes = DirectionBytes();
    for (size_t i = 1; i < bytes.size(); ++i)
        reversals += bytes[i] != bytes[i - 1];
    // The pass that sees the last reversal no longer drives the axis.
    EXPECT_EQ(reversals, ROTATOR_TRACK_MAX_REVERSALS - 1);
}

// Wall time: the elevation never moves, so after ROTATOR_TRACK_STALL_SECONDS without a new
// count CHECKTRACK gives up on it, while the azimuth arrives as usual.
TEST_F(TrackingTest, StuckMotorIsGivenUpOnAfterTheStallTime) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 100;
    options.elevation.count = 50;
    options.elevation.stuck = true;
    options.keepLog = false;
    sim::RotatorStation &station = Install(options);
    RotatorControl control = Control();
    control.AzTarget = 0;
    control.ElTarget = 45;
    const auto started = std::chrono::steady_clock::now();
    const int16_t result = CHECKTRACK(&control);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result, ROTATOR_TRACK_EL_STALLED);
    EXPECT_GE(took, std::chrono::seconds(ROTATOR_TRACK_STALL_SECONDS));
    EXPECT_LT(took, std::chrono::seconds(ROTATOR_TRACK_STALL_SECONDS + 5));
    EXPECT_EQ(Value(control.AzDone), 1);
    EXPECT_EQ(Value(control.AzCount), 127);
    EXPECT_EQ(Value(control.ElDone), 0);
    EXPECT_EQ(Value(control.DirectionBits), 0);
    EXPECT_EQ(station.PortValue(kControlPort), 0);
}

// Non-finite targets and equal calibration counts give meaningless counts but still end.
TEST_F(TrackingTest, NonFiniteTargetsAndEqualCountsStillEnd) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double azTarget, elTarget;
        int16_t azMin, azMax, elMin, elMax;
    };
    const Case cases[] = {{kNaN, kNaN, 0, 255, 10, 200},  {kInf, -kInf, 0, 255, 10, 200},
                          {-kInf, kInf, 0, 255, 10, 200}, {1e300, -1e300, 0, 255, 10, 200},
                          {90, 45, 100, 100, 50, 50},     {kNaN, kInf, 100, 100, 50, 50}};
    for (const Case &c : cases) {
        sim::RotatorStation::Options options;
        options.keepLog = false;
        sim::RotatorStation &station = Install(options);
        RotatorControl control = Control(c.azMin, c.azMax, c.elMin, c.elMax);
        control.AzTarget = c.azTarget;
        control.ElTarget = c.elTarget;
        EXPECT_EQ(CHECKTRACK(&control), ROTATOR_TRACK_ARRIVED);
        EXPECT_EQ(station.PortValue(kControlPort), 0);
        EXPECT_EQ(Value(control.DirectionBits), 0);
    }
}

TEST_F(TrackingTest, StopRotatorsWritesZeroAndTouchesNothingElse) {
    sim::RotatorStation &station = Install();
    RotatorControl control = Control();
    control.DirectionBits = 8;
    control.AzDone = 7;
    control.ElDone = 9;
    EXPECT_EQ(STOPROTATORS(&control), 0);
    EXPECT_THAT(station.Log(), ElementsAreArray({W(kControlPort, 0)}));
    EXPECT_EQ(Value(control.DirectionBits), 0);
    EXPECT_EQ(Value(control.AzDone), 7);
    EXPECT_EQ(Value(control.ElDone), 9);
}

}  // namespace
}  // namespace rotator::testing
