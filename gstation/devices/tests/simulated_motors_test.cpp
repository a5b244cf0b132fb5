// The slewing motors of the simulated station, driven straight through its port functions:
// the rate, the one-count-per-access bound, the coast after the bit goes off, the end stops.
#include <gtest/gtest.h>

#include "station.h"

namespace {

constexpr uint16_t kControl = 0x300;
constexpr uint8_t kAzimuthUp = 4, kAzimuthDown = 8;

struct SlewBench {
    SlewBench() {
        sim::RotatorStation::Options o;
        o.keepLog = false;
        o.clock = [this] { return seconds; };
        o.azimuth.count = 100;
        o.azimuth.countsPerSecond = 4.0;
        o.azimuth.lowStop = 10;
        o.azimuth.highStop = 110;
        station = std::make_unique<sim::RotatorStation>(o);
        access = station->Access();
    }
    void write(uint8_t value) { access.writePort(access.context, kControl, value); }
    // Holds the byte on the control port for `total` seconds, looking every `step`.
    void hold(uint8_t value, double total, double step) {
        write(value);
        for (double t = 0; t < total; t += step) {
            seconds += step;
            write(value);
        }
    }
    int count() const { return station->Snapshot().azimuth; }

    double seconds = 0;
    std::unique_ptr<sim::RotatorStation> station;
    RotatorPortAccess access{};
};

TEST(SlewingMotor, MovesAtItsRateWhileDriven) {
    SlewBench bench;
    bench.hold(kAzimuthDown, 2.0, 0.01);
    EXPECT_NEAR(bench.count(), 92, 1);  // 4 counts a second for 2 s
}

TEST(SlewingMotor, MovesOneCountAtMostBetweenTwoAccesses) {
    SlewBench bench;
    bench.write(kAzimuthDown);
    bench.seconds += 10;  // nobody looked for 10 s
    bench.write(kAzimuthDown);
    EXPECT_EQ(bench.count(), 99);
}

TEST(SlewingMotor, CoastsBrieflyAfterItsBitGoesOff) {
    SlewBench bench;
    bench.hold(kAzimuthDown, 1.0, 0.01);
    const int driven = bench.count();
    bench.hold(0, 5.0, 0.01);  // 0.05 s of coast, a fifth of a count
    EXPECT_GE(bench.count(), driven - 1);
    const int coasted = bench.count();
    bench.hold(0, 5.0, 0.01);
    EXPECT_EQ(bench.count(), coasted);
}

TEST(SlewingMotor, StopsAtItsEndStops) {
    SlewBench bench;
    bench.hold(kAzimuthUp, 10.0, 0.01);
    EXPECT_EQ(bench.count(), 110);
    bench.hold(kAzimuthDown, 60.0, 0.01);
    EXPECT_EQ(bench.count(), 10);
}

}  // namespace
