// The exchange primitives on the test machine: the tick rule, the poll budget, and the order
// of the operations of the framed command cycle.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "exchange.h"
#include "fake_platform.h"

namespace {

using rig::ByteString;
using Log = std::vector<std::string>;

// Empty polls of the receive queue that a read waits for each byte.
constexpr long kPollBudget = 500000;

class OnSeam : public ::testing::Test {
  protected:
    // OpenRecord also resets the shared line, so each test starts at tick 1000 with an empty log
    // and queue.
    void SetUp() override { rig = fake::OpenRecord(); }
    RigControl rig{};
};

// A wait and the tick boundaries it must cross: whole multiples of 55 ms, rounded down, and none
// for a negative time.
struct WaitCase {
    int32_t ms;
    int32_t ticks;
};
void PrintTo(const WaitCase &c, std::ostream *os) {
    *os << c.ms << " ms";
}

class WaitMilliseconds : public OnSeam, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitMilliseconds, EndsAtTheNthTickBoundary) {
    const WaitCase c = GetParam();
    rig::WaitMilliseconds(c.ms);
    EXPECT_EQ(fake::line().tick, 1000 + c.ticks);
    // A wait is one sleep to its final tick, not one per tick: 550 ms moves the clock by ten with
    // a single entry. A wait of no ticks must not sleep.
    EXPECT_EQ(fake::line().sleeps.size(), c.ticks > 0 ? 1u : 0u);
}

// GoogleTest takes only letters, digits and underscores in these names, so -55 becomes
// "minus55ms".
std::string WaitName(const ::testing::TestParamInfo<WaitCase> &param) {
    const int32_t ms = param.param.ms;
    return (ms < 0 ? "minus" : "") + std::to_string(ms < 0 ? -ms : ms) + "ms";
}

INSTANTIATE_TEST_SUITE_P(TickRule, WaitMilliseconds,
                         ::testing::Values(WaitCase{0, 0}, WaitCase{54, 0}, WaitCase{55, 1},
                                           WaitCase{109, 1}, WaitCase{110, 2}, WaitCase{-55, 0},
                                           WaitCase{550, 10}),
                         WaitName);

TEST_F(OnSeam, WaitAcrossTheTickCountWrapStillEndsAfterItsTime) {
    fake::line().tick = INT32_MAX;
    rig::WaitMilliseconds(110);
    // 110 ms is two ticks: the first goes from INT32_MAX to INT32_MIN, the second to INT32_MIN +
    // 1. The target has to wrap rather than saturate.
    EXPECT_EQ(fake::line().tick, INT32_MIN + 1);
}

TEST_F(OnSeam, SilenceTimesOutAfterExactlyThePollBudget) {
    EXPECT_EQ(rig::ReadFrame(&rig), rig::kTimeout);
    EXPECT_EQ(fake::line().emptyPolls, kPollBudget);
}

TEST_F(OnSeam, PollBudgetIsCountedAfreshForEachByte) {
    const fake::Bytes frame = {0xFE, 0xFE, 0xE0, 0x58, 0x03, 0xFD};
    // Each of the six bytes hides for 499999 polls. A budget shared by the whole frame would run
    // out on the second byte.
    fake::line().Queue(frame, kPollBudget - 1);
    EXPECT_EQ(rig::ReadFrame(&rig), (ByteString{0xFE, 0xFE, 0xE0, 0x58, 0x03, 0xFD}));
    EXPECT_EQ(fake::line().emptyPolls, 6L * (kPollBudget - 1));

    // One gap of a whole budget ends the read; the bytes before it are lost.
    fake::line().Queue(fake::Bytes{'I', 'F'});
    fake::line().Queue(fake::Bytes{';'}, kPollBudget);
    EXPECT_EQ(rig::ReadReply(&rig), rig::kTimeout);
    EXPECT_EQ(fake::line().input.size(), 1u);
}

TEST_F(OnSeam, EndlessInputWithoutTerminatorEndsLikeATimeOut) {
    fake::line().Queue(fake::Bytes(5000, 'x'));
    EXPECT_EQ(rig::ReadReply(&rig), rig::kTimeout);
    // The read gives up after taking 4096 bytes, so 904 of the 5000 remain.
    EXPECT_EQ(fake::line().input.size(), 5000u - 4096u);
}

TEST_F(OnSeam, FlushOfAnEmptyQueueReadsNothing) {
    EXPECT_EQ(rig::FlushInput(&rig), 0);
    EXPECT_EQ(fake::line().log, (Log{"empty"}));
}

TEST_F(OnSeam, FlushOfALineThatNeverFallsSilentEnds) {
    fake::line().Queue(fake::Bytes(100000, 0xFE));
    EXPECT_EQ(rig::FlushInput(&rig), 0);
    // A flush is bounded at 64 reads of 255 bytes, 16320 in all, and still reports 0 with 83680
    // bytes left.
    EXPECT_EQ(fake::line().input.size(), 100000u - 64u * 255u);
}

TEST_F(OnSeam, SendFrameFlushesWritesOnceAndWaitsOneTick) {
    fake::line().Queue(fake::Bytes{0xFE, 0xFD});
    EXPECT_EQ(rig::SendFrame(&rig, ByteString{0xFE, 0xFE, 0x58, 0xE0, 0x07, 0xD1, 0xFD}), 0);
    // Stale input goes before the write, so what arrives later can only follow this frame. The
    // tick comes last, and nothing is read after it.
    EXPECT_EQ(fake::line().log, (Log{"R FE FD", "empty", "W FE FE 58 E0 07 D1 FD", "tick"}));
}

TEST_F(OnSeam, JamIsFiveFcThenAFlush) {
    fake::line().onWrite = [](const fake::Bytes &b) { fake::line().Queue(b); };  // echo
    rig::SendJam(&rig);
    EXPECT_EQ(fake::line().log, (Log{"W FC FC FC FC FC", "R FC FC FC FC FC", "empty"}));
}

TEST_F(OnSeam, AwaitAckWaitsOneTickAndAccepts) {
    EXPECT_EQ(rig::AwaitAck(&rig), 0);
    // No "empty" entry appears: the acknowledgement is accepted without a look at the queue.
    EXPECT_EQ(fake::line().log, (Log{"tick"}));
}

TEST_F(OnSeam, ClosedPortIsNeitherReadNorWritten) {
    const ByteString frame{0xFE, 0xFE, 0x58, 0xE0, 0x03, 0xFD};
    // Either sign alone marks the port closed: PortOpen 0 with a usable CommId, or PortOpen -1
    // with a negative one. The log must stay empty, so even a poll of the queue counts as a
    // failure.
    for (auto [portOpen, commId] : {std::pair<int16_t, int16_t>{0, 7}, {-1, -2}}) {
        fake::Reset();
        fake::line().Queue(fake::Bytes{0xFD});
        rig.PortOpen = portOpen;
        rig.CommId = commId;
        EXPECT_FALSE(rig::WriteBytes(&rig, frame));
        EXPECT_EQ(rig::SendFrame(&rig, frame), -1);  // the write failed: no cycle follows
        rig::SendJam(&rig);
        EXPECT_EQ(rig::FlushInput(&rig), 0);
        EXPECT_EQ(rig::PendingInput(&rig), 0);
        EXPECT_EQ(rig::ReadFrame(&rig), rig::kTimeout);
        EXPECT_EQ(fake::line().log, Log{});
        EXPECT_EQ(fake::line().input.size(), 1u);
    }
}

}  // namespace
