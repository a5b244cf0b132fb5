// The Win32 machine under wine or Windows: the description read by BuildCommDCB, the refusals,
// and the tick clock with its waitable-timer sleep. No serial port is needed.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform.h"

namespace {

using Block = std::array<uint8_t, rig::platform::kDcbSize>;

// A description and the values it must put into the block. The parity is the letter itself, not a
// code.
struct DescriptionCase {
    const char *text;
    uint32_t speed;
    char parity;
    uint8_t dataBits;
    uint8_t stopBits;
};

class Description : public testing::TestWithParam<DescriptionCase> {};

TEST_P(Description, FillsTheBlockAsThePosixLayerDoes) {
    const DescriptionCase &c = GetParam();
    Block block{};
    // The filler makes a byte that BuildCommDcb leaves unwritten show up, since the expected block
    // starts as zeros.
    block.fill(0xAA);
    ASSERT_EQ(rig::platform::BuildCommDcb(c.text, block.data()), 0) << c.text;
    Block want{};
    // The speed takes the first four bytes, lowest first: 9600 is 0x2580 and is stored as 80 25 00
    // 00.
    for (std::size_t i = 0; i < 4; ++i)
        want[i] = static_cast<uint8_t>(c.speed >> (8 * i));
    want[4] = static_cast<uint8_t>(c.parity);
    want[5] = c.dataBits;
    want[6] = c.stopBits;
    want[7] = 1;
    // The whole array is compared, so the bytes after the eighth must have been set to zero.
    EXPECT_EQ(block, want) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Texts, Description,
                         testing::Values(DescriptionCase{"COM2: 9600,N,8,1", 9600, 'N', 8, 1},
                                         DescriptionCase{"COM1: 19200,N,8,2", 19200, 'N', 8, 2},
                                         DescriptionCase{"COM99: 110,N,8,1", 110, 'N', 8, 1},
                                         DescriptionCase{"COM3: 1200,E,7,1", 1200, 'E', 7, 1}));

// A failed read must clear the block, not leave the caller's old bytes in it. The zero block is
// what SetCommState then refuses with kCannotApply, as the ports test below checks.
TEST(Description, TextTheSystemCannotReadLeavesAZeroBlock) {
    for (const char *text : {"", "COM2", "COM2: fast,N,8,1", "COM2: 9600,Q,8,1"}) {
        Block block{};
        block.fill(0xAA);
        EXPECT_EQ(rig::platform::BuildCommDcb(text, block.data()), -1) << '"' << text << '"';
        EXPECT_EQ(block, Block{}) << '"' << text << '"';
    }
}

// COM99 is a well-formed name, so this case holds only on a machine that has no such port.
TEST(Ports, MissingOrMisnamedPortIsNoSuchPort) {
    for (const char *name : {"COM99", "COM0", "LPT1", "COM", ""}) {
        EXPECT_EQ(rig::platform::OpenComm(name, 128, 128), rig::platform::kNoSuchPort) << name;
    }
}

// No port is opened here, so id 4 stands for nothing and each code must come from looking at the
// block alone. The 7200 text is read without error, which shows that an unsupported speed is
// refused only at this later step, with a code of its own.
TEST(Ports, UnfilledBlockIsRefusedBeforeThePortIsTouched) {
    const Block zero{};
    EXPECT_EQ(rig::platform::SetCommState(4, zero.data()), rig::platform::kCannotApply);
    Block odd{};
    ASSERT_EQ(rig::platform::BuildCommDcb("COM1: 7200,N,8,1", odd.data()), 0);
    EXPECT_EQ(rig::platform::SetCommState(4, odd.data()), rig::platform::kBadSpeed);
}

TEST(TickClock, SleepEndsAtTheTickBoundaryNotBefore) {
    using Clock = std::chrono::steady_clock;
    // 65536/1193182 s a tick.
    constexpr double kTickSeconds = 65536.0 / 1193182.0;
    // The start falls somewhere inside a tick of about 54.9 ms, so reaching start + 3 takes
    // between two and three ticks, about 110 to 165 ms. The lower bound allows 2 ms less for the
    // gap between the two clock readings.
    const int32_t start = rig::platform::TickCount();
    const auto before = Clock::now();
    const int32_t target = start + 3;
    rig::platform::SleepUntilTick(target);
    const double slept = std::chrono::duration<double>(Clock::now() - before).count();
    EXPECT_GE(rig::platform::TickCount() - target, 0);
    // At least two whole ticks (the first may have been nearly over), and not far past three.
    EXPECT_GE(slept, 2 * kTickSeconds - 0.002);
    EXPECT_LT(slept, 3 * kTickSeconds + 1.0);  // generous: a loaded machine
}

// The limit of 50 ms is shorter than one tick, so sleeping even one full tick would fail the test.
TEST(TickClock, TargetAlreadyReachedReturnsAtOnce) {
    using Clock = std::chrono::steady_clock;
    const auto before = Clock::now();
    rig::platform::SleepUntilTick(rig::platform::TickCount() - 5);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - before).count(), 0.05);
}

}  // namespace
