// Tuning pulses on DataPort: trains, final values, channel order and the per-call bound.
#include <chrono>
#include <limits>

#include "station_fixture.h"

namespace rotator::testing {
namespace {

using ::testing::ElementsAreArray;

class TuningTest : public StationTest {
  protected:
    // The DataPort writes of n pulses on one bit.
    static std::vector<Event> Pulses(int n, uint8_t bit) {
        std::vector<Event> events;
        for (int i = 0; i < n; ++i) {
            events.push_back(W(kDataPort, bit));
            events.push_back(W(kDataPort, 0));
        }
        return events;
    }
};

struct PulseCase {
    double present, wanted, step;
    int pulses;
    bool lowerLine;  // bit 8 / 32 rather than 4 / 16
    double final;
};

constexpr PulseCase kPulseCases[] = {
    {100, 97, 1, 3, true, 97},    {100, 97.5, 1, 2, true, 98},       {95, 97.5, 1, 2, false, 97},
    {100, 97, -1, 3, false, 97},  {95, 97.5, -1, 2, true, 97},       {95, 97.5, 0, 0, true, 95},
    {10, 10.4, 0.5, 0, true, 10}, {7.25, 7.5, 0.125, 2, false, 7.5},
};

// The fields and lines of one channel, so that both run the same cases.
struct Channel {
    int number;
    uint8_t lowerLine, raiseLine;
    void (*fill)(RotatorControl &, double present, double wanted, double step, int32_t length);
    double (*current)(const RotatorControl &);
};

constexpr Channel kChannels[] = {
    {1, 8, 4,
     [](RotatorControl &r, double present, double wanted, double step, int32_t length) {
         r.Tune1Current = present;
         r.Tune1Target = wanted;
         r.Tune1Step = step;
         r.Tune1PulseLength = length;
     },
     [](const RotatorControl &r) { return double{r.Tune1Current}; }},
    {2, 32, 16,
     [](RotatorControl &r, double present, double wanted, double step, int32_t length) {
         r.Tune2Current = present;
         r.Tune2Target = wanted;
         r.Tune2Step = step;
         r.Tune2PulseLength = length;
     },
     [](const RotatorControl &r) { return double{r.Tune2Current}; }},
};

TEST_F(TuningTest, EachChannelPulsesOnceAStepOnItsLine) {
    for (const Channel &channel : kChannels) {
        for (const PulseCase &c : kPulseCases) {
            sim::RotatorStation &station = Install();
            RotatorControl control{};
            control.DataPort = kDataPort;
            channel.fill(control, c.present, c.wanted, c.step, channel.number == 1 ? 3 : 0);
            EXPECT_EQ(CHECKFREQ(&control), ROTATOR_TUNE_DONE);
            SCOPED_TRACE(::testing::Message() << "channel " << channel.number << ": " << c.present
                                              << " -> " << c.wanted << " by " << c.step);
            const uint8_t line = c.lowerLine ? channel.lowerLine : channel.raiseLine;
            EXPECT_THAT(station.Log(), ElementsAreArray(Pulses(c.pulses, line)));
            EXPECT_EQ(channel.current(control), c.final);
        }
    }
}

TEST_F(TuningTest, Channel1FinishesBeforeChannel2Starts) {
    sim::RotatorStation &station = Install();
    RotatorControl control{};
    control.DataPort = kDataPort;
    control.Tune1Current = 100;
    control.Tune1Target = 98;
    control.Tune1Step = 1;
    control.Tune2Current = 10;
    control.Tune2Target = 13;
    control.Tune2Step = 1;
    EXPECT_EQ(CHECKFREQ(&control), ROTATOR_TUNE_DONE);
    std::vector<Event> expected = Pulses(2, 8);
    for (const Event &event : Pulses(3, 16))
        expected.push_back(event);
    EXPECT_THAT(station.Log(), ElementsAreArray(expected));
    EXPECT_EQ(Value(control.Tune1Current), 98);
    EXPECT_EQ(Value(control.Tune2Current), 13);
}

TEST_F(TuningTest, WantedZeroLeavesAChannelAlone) {
    sim::RotatorStation &station = Install();
    RotatorControl control{};
    control.DataPort = kDataPort;
    control.Tune1Current = 5;
    control.Tune1Step = 1;
    control.Tune2Current = -3;
    control.Tune2Step = 1;
    EXPECT_EQ(CHECKFREQ(&control), ROTATOR_TUNE_DONE);
    EXPECT_TRUE(station.Log().empty());
    EXPECT_EQ(Value(control.Tune1Current), 5);
    EXPECT_EQ(Value(control.Tune2Current), -3);
}

// A step far smaller than the distance stops at the limit with the pulses accounted for;
// the next call carries on from there.
TEST_F(TuningTest, PulsesOfOneCallAreBounded) {
    sim::RotatorStation &station = Install({.keepLog = false});
    RotatorControl control{};
    control.DataPort = kDataPort;
    control.Tune1Current = 0.5;
    control.Tune1Target = 100000.5;
    control.Tune1Step = 1;
    control.Tune2Current = 1e20;  // the step no longer changes the value
    control.Tune2Target = 1;
    control.Tune2Step = 1;
    EXPECT_EQ(CHECKFREQ(&control), ROTATOR_TUNE_CHANNEL1_LIMIT | ROTATOR_TUNE_CHANNEL2_LIMIT);
    EXPECT_EQ(Value(control.Tune1Current), 0.5 + ROTATOR_TUNE_MAX_PULSES);
    EXPECT_EQ(Value(control.Tune2Current), 1e20);
    EXPECT_EQ(station.PortValue(kDataPort), 0);

    control.Tune2Target = 0;
    EXPECT_EQ(CHECKFREQ(&control), ROTATOR_TUNE_DONE);
    EXPECT_EQ(Value(control.Tune1Current), 100000.5);
}

// Pulse lengths of two billion iterations: ten pulses would hold the caller for a minute or
// more. The call ends at its wall-time bound with the port at 0, every pulse sent accounted
// for, and channel 2 not started.
TEST_F(TuningTest, OneCallIsBoundedInWallTime) {
    sim::RotatorStation &station = Install();
    RotatorControl control{};
    control.DataPort = kDataPort;
    control.Tune1Current = 110;
    control.Tune1Target = 100;
    control.Tune1Step = 1;
    control.Tune1PulseLength = std::numeric_limits<int32_t>::max();
    control.Tune2Current = 5;
    control.Tune2Target = 3;
    control.Tune2Step = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CHECKFREQ(&control), ROTATOR_TUNE_TIME_LIMIT);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took.count(), ROTATOR_TUNE_CEILING_SECONDS - 0.1);
    EXPECT_LE(took.count(), ROTATOR_TUNE_CEILING_SECONDS + 2.5);  // a loaded machine's margin

    // Pulses on bit 8 only, each followed by 0; the last one may have been cut short in its
    // high part and then does not count.
    const std::vector<uint8_t> writes = station.WritesTo(kDataPort);
    ASSERT_FALSE(writes.empty());
    ASSERT_EQ(writes.size() % 2, 0u);
    for (std::size_t i = 0; i < writes.size(); ++i)
        EXPECT_EQ(writes[i], i % 2 == 0 ? 8 : 0) << i;
    const double sent = static_cast<double>(writes.size() / 2);
    EXPECT_GE(Value(control.Tune1Current), 110 - sent);
    EXPECT_LE(Value(control.Tune1Current), 110 - sent + 1);
    EXPECT_EQ(Value(control.Tune2Current), 5);
}

TEST_F(TuningTest, NonFiniteValuesSendNoPulse) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double present, wanted, step;
        int16_t result;
    };
    const Case cases[] = {{kInf, 1, 1, ROTATOR_TUNE_CHANNEL1_INVALID},
                          {kNaN, 1, 1, ROTATOR_TUNE_CHANNEL1_INVALID},
                          {1, kNaN, 1, ROTATOR_TUNE_CHANNEL1_INVALID},
                          {1, -kInf, 1, ROTATOR_TUNE_CHANNEL1_INVALID},
                          {5, 1, kNaN, ROTATOR_TUNE_DONE},
                          {5, 1, kInf, ROTATOR_TUNE_DONE}};
    for (const Case &c : cases) {
        sim::RotatorStation &station = Install();
        RotatorControl control{};
        control.DataPort = kDataPort;
        control.Tune1Current = c.present;
        control.Tune1Target = c.wanted;
        control.Tune1Step = c.step;
        EXPECT_EQ(CHECKFREQ(&control), c.result) << c.present << " " << c.wanted << " " << c.step;
        EXPECT_TRUE(station.Log().empty());
    }
}

}  // namespace
}  // namespace rotator::testing
