// CHECKTRACK's give-up rules in virtual time: the station's clock advances 1 ms for every
// port access, so minutes of rotator motion run in milliseconds.
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "station_fixture.h"
#include "virtual_machine.h"

namespace rotator::testing {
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

// A jammed azimuth rotor (it never turns) whose reading misbehaves in the ways a worn or
// broken potentiometer does. Target count 127, calibration 0 to 255.
struct ReadingCase {
    std::string name;
    std::function<std::function<int(int)>()> reading;  // a fresh reading for each run
    int16_t giveUp;                                    // the azimuth bits the call may end with
};

std::function<int(int)> Flicker(int low) {
    auto random = std::make_shared<std::mt19937>(12);
    return [random, low](int) { return low + static_cast<int>((*random)() & 1); };
}

// Drifts away from 127 on the whole, one count up or down on each read, and wanders about
// above 0 once it gets there.
std::function<int(int)> WalkAway() {
    auto random = std::make_shared<std::mt19937>(34);
    auto at = std::make_shared<int>(100);
    return [random, at](int) {
        *at += (*random)() % 5 < 3 ? -1 : 1;
        if (*at < 0) *at = 1;
        return *at;
    };
}

std::function<int(int)> Toggle(int a, int b) {
    auto flip = std::make_shared<bool>(false);
    return [flip, a, b](int) {
        *flip = !*flip;
        return *flip ? a : b;
    };
}

void PrintTo(const ReadingCase &c, std::ostream *os) {
    *os << c.name;
}

class JammedRotor : public GiveUpTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(JammedRotor, IsGivenUpOnWithinTheProgressTime) {
    const ReadingCase c = GetParam();
    sim::RotatorStation::Options options;
    options.azimuth.stuck = true;
    options.azimuth.count = 100;
    options.azimuth.reading = c.reading();
    options.elevation.count = 105;
    InstallWithClock(options);
    RotatorControl control;
    const int16_t result = Track(control);
    EXPECT_NE(result & c.giveUp, 0) << result;
    EXPECT_EQ(result & ~c.giveUp, 0) << result;
    EXPECT_LE(elapsedMs_, ROTATOR_TRACK_PROGRESS_SECONDS * 1000 + 20);
    EXPECT_EQ(Value(control.AzDone), 0);
    EXPECT_EQ(Value(control.ElDone), 1);
}

const ReadingCase kReadings[] = {
    {"FlickerByOneCount", [] { return Flicker(100); }, ROTATOR_TRACK_AZ_STALLED},
    {"FlickerNextToTheTarget", [] { return Flicker(124); }, ROTATOR_TRACK_AZ_STALLED},
    {"RandomWalkAway", WalkAway, ROTATOR_TRACK_AZ_STALLED},
    {"ToggleShortOfTheTarget", [] { return Toggle(0, 100); }, ROTATOR_TRACK_AZ_STALLED},
    {"ToggleBetweenTheEnds", [] { return Toggle(0, 255); },
     ROTATOR_TRACK_AZ_STALLED | ROTATOR_TRACK_AZ_REVERSING},
};
INSTANTIATE_TEST_SUITE_P(Readings, JammedRotor, ::testing::ValuesIn(kReadings),
                         [](const auto &p) { return p.param.name; });

// A rotor that does turn, with a reading that flickers by a count on top: it still arrives.
TEST_F(GiveUpTest, SlowApproachWithAFlickeringReadingArrives) {
    sim::RotatorStation::Options options;
    options.azimuth.count = 0;
    options.azimuth.accessesPerMove = 78;  // half a turn in about a minute
    auto random = std::make_shared<std::mt19937>(56);
    options.azimuth.reading = [random](int count) {
        return count >= 127 ? count : count + static_cast<int>((*random)() & 1);
    };
    options.elevation.count = 105;
    InstallWithClock(options);
    RotatorControl control;
    EXPECT_EQ(Track(control), ROTATOR_TRACK_ARRIVED);
    EXPECT_EQ(Value(control.AzCount), 127);
}

}  // namespace
}  // namespace rotator::testing
