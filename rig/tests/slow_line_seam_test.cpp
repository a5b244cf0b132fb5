// Replies that come slowly or carry no reading, on the test machine with a clock that moves
// while the library polls: the wall-time bounds of one reply and of one export call, and the
// framed reply whose digits are not decimal.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "exchange.h"
#include "fake_platform.h"

namespace {

using fake::Bytes;

// Every byte of the slow line comes after this many empty polls, and this many empty polls
// take one tick: one byte a tick, about 18 bytes a second.
constexpr long kPollsPerByte = 100;

// The field by value: a packed double cannot be bound to a reference.
double FrequencyOf(const RigControl &rig) {
    return rig.Frequency;
}

class SlowLine : public ::testing::Test {
  protected:
    void SetUp() override {
        rig = fake::OpenRecord();
        fake::line().emptyPollsPerTick = kPollsPerByte;
    }
    int32_t TicksSince(int32_t start) const { return fake::line().tick - start; }
    RigControl rig{};
};

struct TrickleCase {
    std::string name;
    std::size_t bytes;  // 'x' bytes before the terminator
    bool terminated;
    bool read;       // the reply is returned whole
    uint32_t speed;  // of the control block, bit/s; 0: none
};

// A bound's ticks at a speed: 3 s, and on a line of known speed the time that 64 bytes of 11
// bits take (6.4 s, 117 ticks, at 110 bit/s; 73 ms, 2 ticks, at 9600 bit/s).
int32_t BoundAt(uint32_t speed) {
    return rig::kReplyTicks + (speed == 110 ? 117 : speed == 9600 ? 2 : 0);
}
void PrintTo(const TrickleCase &c, std::ostream *os) {
    *os << c.name;
}

class Trickle : public SlowLine, public ::testing::WithParamInterface<TrickleCase> {};

// Each byte comes well inside the poll budget, so only the reply's own bound can end it.
TEST_P(Trickle, OneReplyEndsWithinItsBound) {
    const TrickleCase c = GetParam();
    Bytes reply(c.bytes, 'x');
    if (c.terminated) reply.push_back(';');
    fake::line().Queue(reply, kPollsPerByte);
    for (std::size_t i = 0; i < 4; ++i)
        rig.Dcb[i] = static_cast<uint8_t>(c.speed >> (8 * i));
    const int32_t start = fake::line().tick;
    const rig::ByteString got = rig::ReadReply(&rig);
    if (c.read) {
        EXPECT_EQ(got.size(), reply.size());
        EXPECT_EQ(TicksSince(start), static_cast<int32_t>(reply.size()));
    } else {
        EXPECT_EQ(got, rig::kTimeout);
        EXPECT_GE(TicksSince(start), BoundAt(c.speed));
        EXPECT_LE(TicksSince(start), BoundAt(c.speed) + 1);
    }
}

const TrickleCase kTrickles[] = {
    {"ShortReplyInTime", 20, true, true, 0},
    {"ReplyJustInsideTheBound", static_cast<std::size_t>(rig::kReplyTicks) - 2, true, true, 0},
    {"NeverTerminated", 5000, false, false, 0},
    {"TerminatedTooLate", 200, true, false, 0},
    {"NeverTerminatedAt9600", 5000, false, false, 9600},
    {"LongReplyOnASlowLine", 150, true, true, 110},
    {"NeverTerminatedOnASlowLine", 5000, false, false, 110},
};
INSTANTIATE_TEST_SUITE_P(Replies, Trickle, ::testing::ValuesIn(kTrickles),
                         [](const auto &p) { return p.param.name; });

// A chattering bus: frame after frame for another station, each inside the reply bound, more
// of them than the search skips. The call's bound ends the search long before the skip limit.
TEST_F(SlowLine, FramedSearchEndsWithinTheCallBound) {
    rig.RigFamily = 1;
    rig.Frequency = 1.5;
    fake::line().onWrite = [](const Bytes &written) {
        if (written.size() < 5 || written[4] != 0x03) return;
        for (int i = 0; i < 100; ++i)
            fake::line().Queue(Bytes{0xFE, 0xFE, 0x10, 0xE0, 0x03, 0xFD}, kPollsPerByte);
    };
    const int32_t start = fake::line().tick;
    EXPECT_EQ(GETFREQUENCY(&rig, 15, -1), -1);
    EXPECT_EQ(FrequencyOf(rig), 1.5);
    // One tick before the request, then the reads.
    EXPECT_LE(TicksSince(start), 1 + rig::kCallTicks + 1);
    EXPECT_GE(TicksSince(start), rig::kCallTicks);
}

// The bound belongs to one call: the next call has its own.
TEST_F(SlowLine, EachCallHasItsOwnBound) {
    rig.RigFamily = 4;
    fake::line().onWrite = [](const Bytes &written) {
        if (fake::Show(written) == "FA;") fake::line().Queue(Bytes(500, '0'), kPollsPerByte);
    };
    for (int call = 0; call < 3; ++call) {
        const int32_t start = fake::line().tick;
        EXPECT_EQ(GETFREQUENCY(&rig, 0, -1), -1);
        EXPECT_GE(TicksSince(start), rig::kReplyTicks) << call;
        EXPECT_LE(TicksSince(start), rig::kReplyTicks + 2) << call;
        fake::line().input.clear();
    }
}

struct BcdCase {
    std::string name;
    Bytes data;        // five data bytes, least significant first
    double megahertz;  // 0: no reading
};
void PrintTo(const BcdCase &c, std::ostream *os) {
    *os << c.name;
}

class FramedDigits : public ::testing::TestWithParam<BcdCase> {};

TEST_P(FramedDigits, OnlyDecimalNibblesAreAReading) {
    const BcdCase c = GetParam();
    RigControl rig = fake::OpenRecord();
    rig.RigFamily = 1;
    rig.Frequency = 1.5;
    fake::line().onWrite = [&c](const Bytes &) {
        Bytes reply(5 + c.data.size() + 1, 0xFE);
        reply[2] = 0xE0;
        reply[3] = 0x58;
        reply[4] = 0x03;
        std::copy(c.data.begin(), c.data.end(), reply.begin() + 5);
        reply.back() = 0xFD;
        fake::line().Queue(reply);
    };
    if (c.megahertz == 0) {
        EXPECT_EQ(GETFREQUENCY(&rig, 15, -1), -1);
        EXPECT_EQ(FrequencyOf(rig), 1.5);
    } else {
        EXPECT_EQ(GETFREQUENCY(&rig, 15, -1), 0);
        EXPECT_DOUBLE_EQ(FrequencyOf(rig), c.megahertz);
    }
}

const BcdCase kBcd[] = {
    {"Decimal", {0x00, 0x00, 0x25, 0x14, 0x00}, 14.25},
    {"AllNines", {0x99, 0x99, 0x99, 0x99, 0x09}, 999.999999},
    {"LowNibbleA", {0x0A, 0x00, 0x25, 0x14, 0x00}, 0},
    {"HighNibbleA", {0xA0, 0x00, 0x25, 0x14, 0x00}, 0},
    {"TopByteFF", {0x00, 0x00, 0x25, 0x14, 0xFF}, 0},
    {"MiddleByteBF", {0x00, 0x00, 0xBF, 0x14, 0x00}, 0},
};
INSTANTIATE_TEST_SUITE_P(Replies, FramedDigits, ::testing::ValuesIn(kBcd),
                         [](const auto &p) { return p.param.name; });

}  // namespace
