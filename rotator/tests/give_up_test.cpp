// CHECKTRACK's give-up rules in virtual time: the station's clock advances 1 ms for every
// port access, so minutes of rotator motion run in milliseconds.
#include "station_fixture.h"
#include "virtual_machine.h"

namespace rotator_test {
namespace {

class GiveUpTest : public StationTest {
  protected:
    sim::RotatorStation &InstallWithClock(sim::RotatorStation::Options options) {
        options.microsecondsPerAccess = 1000;
        options.keepLog = false;
        sim::RotatorStation &station = Install(options);
        SetVirtualClock([&station] { return station.NowMicroseconds() / 1000; });
        return station;
    }
    void TearDown() override {
        SetVirtualClock([] { return int64_t{0}; });
        StationTest::TearDown();
    }
    // Runs CHECKTRACK towards azimuth 0 (count 127) and elevation 45 (count 105).
    int16_t Track(RotatorControl &control) {
        control = Control();
        control.AzTarget = 0;
        control.ElTarget = 45;
        const int64_t started = Station().NowMicroseconds();
        const int16_t result = CHECKTRACK(&control);
        elapsedMs_ = (Station().NowMicroseconds() - started) / 1000;
        EXPECT_EQ(Value(control.DirectionBits), 0);
        EXPECT_EQ(Station().PortValue(kControlPort), 0);
        return result;
    }
    int64_t elapsedMs_ = 0;
};

// With the elevation at its target a pass takes 6 accesses (6 ms); the azimuth moves one
// count every `passesPerCount` passes.
struct SlowCase {
    int passesPerCount;
    int start;
};

TEST_F(GiveUpTest, SlowRotatorsStillArrive) {
    const SlowCase cases[] = {
        {78, 0},     // half a turn in about a minute
        {800, 107},  // 4.8 s a count, just inside the stall time
    };
    for (const SlowCase &c : cases) {
        sim::RotatorStation::Options options;
        options.azimuth.count = c.start;
        options.azimuth.accessesPerMove = c.passesPerCount;
        options.elevation.count = 105;
        InstallWithClock(options);
        RotatorControl control;
        EXPECT_EQ(Track(control), ROTATOR_TRACK_ARRIVED) << c.passesPerCount;
        EXPECT_EQ(Value(control.AzCount), 127);
        EXPECT_GE(elapsedMs_, (127 - c.start) * c.passesPerCount * 6);
    }
}

TEST_F(GiveUpTest, BothStuckGiveUpAfterTheStallTime) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 60;
    options.azimuth.stuck = true;
    options.elevation.count = 60;
    options.elevation.stuck = true;
    InstallWithClock(options);
    RotatorControl control;
    EXPECT_EQ(Track(control), ROTATOR_TRACK_AZ_STALLED | ROTATOR_TRACK_EL_STALLED);
    EXPECT_GE(elapsedMs_, ROTATOR_TRACK_STALL_SECONDS * 1000);
    EXPECT_LE(elapsedMs_, ROTATOR_TRACK_STALL_SECONDS * 1000 + 20);  // within two passes
    EXPECT_EQ(Value(control.AzDone), 0);
    EXPECT_EQ(Value(control.ElDone), 0);
}

// The azimuth runs into an obstruction at count 110; the elevation, slow, carries on alone.
TEST_F(GiveUpTest, AnAxisThatStopsHalfWayIsGivenUpOnWhileTheOtherArrives) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 100;
    options.azimuth.highStop = 110;
    options.elevation.count = 10;
    options.elevation.accessesPerMove = 200;  // about 1.5 s a count
    InstallWithClock(options);
    RotatorControl control;
    EXPECT_EQ(Track(control), ROTATOR_TRACK_AZ_STALLED);
    EXPECT_EQ(Value(control.AzCount), 110);
    EXPECT_EQ(Value(control.AzDone), 0);
    EXPECT_EQ(Value(control.ElCount), 105);
    EXPECT_EQ(Value(control.ElDone), 1);
}

// A rotator that keeps moving, just too slowly to arrive in ten minutes, meets the ceiling.
TEST_F(GiveUpTest, TheCeilingStopsEveryAxisStillDriven) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 0;
    options.azimuth.accessesPerMove = 816;  // 4.9 s a count, 127 counts to go
    options.elevation.count = 105;
    InstallWithClock(options);
    RotatorControl control;
    EXPECT_EQ(Track(control), ROTATOR_TRACK_CEILING);
    EXPECT_GE(elapsedMs_, ROTATOR_TRACK_CEILING_SECONDS * 1000);
    EXPECT_LE(elapsedMs_, ROTATOR_TRACK_CEILING_SECONDS * 1000 + 20);
    EXPECT_EQ(Value(control.AzDone), 0);
    EXPECT_EQ(Value(control.ElDone), 1);
    EXPECT_LT(Value(control.AzCount), 127);
}

}  // namespace
}  // namespace rotator_test
