// The order of writes, flushes, waits and reads of the two families, on the test machine.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "rig.h"

namespace {

using Log = std::vector<std::string>;

// Adjacent literals join into one reply of 38 characters. The digits are found by position, so a
// piece of another length would shift those after it. The lone 2 is the mode digit and the 0 after
// it the VFO digit.
const std::string kStatusVfoA =
    "IF00014250000"
    "0010"
    "+00000"
    "00"
    "000"
    "0"
    "2"
    "0"
    "000000;";

class Sequence : public ::testing::Test {
  protected:
    void SetUp() override { rig = fake::OpenRecord(); }
    RigControl rig{};
};

TEST_F(Sequence, AsciiSetFrequencyFlushesAndWaitsInItsOrder) {
    rig.RigFamily = 4;
    rig.RigModel = 2;
    // The reply is queued in answer to the write. Queued before the call, it would be lost to the
    // flush that precedes IF;.
    fake::line().onWrite = [](const fake::Bytes &written) {
        if (fake::Show(written) == "IF;") fake::line().Queue(kStatusVfoA);
    };
    EXPECT_EQ(SETFREQUENCY(&rig, 145.8, 3, 2), 0);
    // DC0; is the one command here without a flush before it. The status says digit 0 and VFO 3
    // needs 1, hence FN1;. Two flushes in a row come before the frequency.
    EXPECT_EQ(fake::line().log,
              (Log{"W DC0;", "tick",                              // the receiver, no flush
                   "empty", "W IF;", "tick", "R " + kStatusVfoA,  // the status query
                   "empty", "W FN1;", "tick",                     // VFO B
                   "empty", "W AI0;", "tick", "empty", "W LT0;", "tick", "empty x2",
                   "W FB00145800000;", "tick"}));
}

TEST_F(Sequence, AsciiGetFrequencyWaitsBeforeItReads) {
    rig.RigFamily = 4;
    fake::line().onWrite = [](const fake::Bytes &) { fake::line().Queue("FA00014250000;"); };
    EXPECT_EQ(GETFREQUENCY(&rig, 2, -1), 0);
    EXPECT_DOUBLE_EQ(rig.Frequency, 14.25);
    // The tick lies between the write and the read, giving the reply time to arrive; the flush
    // comes first so that old input is not taken for it.
    EXPECT_EQ(fake::line().log, (Log{"empty", "W FA;", "tick", "R FA00014250000;"}));
}

TEST_F(Sequence, FramedReadWaitsFlushesAndRecoversFromNg) {
    rig.RigFamily = 1;
    int reads = 0;
    // Plays the radio on a shared bus: each write comes back as an echo, and the first read
    // command is refused with FA while the second gets data.
    fake::line().onWrite = [&reads](const fake::Bytes &written) {
        fake::line().Queue(written);  // the bus echo
        // Byte 4 is the command, after FE FE and the two addresses. The jam of five FC bytes
        // passes the size test but has FC there, so it is echoed and gets no reply.
        if (written.size() > 4 && written[4] == 0x03) {
            fake::line().Queue(++reads == 1 ? fake::Bytes{0xFE, 0xFE, 0xE0, 0x58, 0xFA, 0xFD}
                                            : fake::Bytes{0xFE, 0xFE, 0xE0, 0x58, 0x03, 0x00, 0x00,
                                                          0x80, 0x45, 0x01, 0xFD});
        }
    };
    // Must show up as R 11 ahead of the first command; left in the queue, it would stand in front
    // of the echo.
    fake::line().Queue(fake::Bytes{0x11});  // left over from before
    EXPECT_EQ(GETFREQUENCY(&rig, 15, -1), 0);
    // The data is BCD with the lowest pair first: 00 00 80 45 01 reads backwards as 0145800000 Hz,
    // or 145.8 MHz.
    EXPECT_DOUBLE_EQ(rig.Frequency, 145.8);
    EXPECT_EQ(fake::line().log,
              (Log{"tick", "R 11", "empty",                          // one tick, then the flush
                   "W FE FE 58 E0 03 FD",                            // the read, once
                   "R FE FE 58 E0 03 FD FE FE E0 58 FA FD",          // its echo, then NG
                   "W FC FC FC FC FC", "R FC FC FC FC FC", "empty",  // the jam and its flush
                   "tick", "empty",                                  // one tick, a flush
                   "W FE FE 58 E0 03 FD",                            // the read again
                   "R FE FE 58 E0 03 FD FE FE E0 58 03 00 00 80 45 01 FD"}));
}

TEST_F(Sequence, MemoryModeIsWrittenOnceWithItsTick) {
    rig.RigFamily = 1;
    EXPECT_EQ(SETMEMORYMODE(&rig, 99), 0);
    // No R entry follows the write, so the result 0 does not rest on an echo or an
    // acknowledgement.
    EXPECT_EQ(fake::line().log, (Log{"empty", "W FE FE 58 E0 08 00 0F FD", "tick"}));
}

}  // namespace

namespace {

// The command exports write no field of the record but Frequency, and that only in
// GETFREQUENCY.
TEST(RecordFields, CommandExportsWriteOnlyFrequency) {
    for (int16_t family : {int16_t{1}, int16_t{4}}) {
        SCOPED_TRACE(family);
        fake::Reset();
        RigControl rig;
        // Fills the record with a pattern so that a stray write, even of zero, shows in the
        // comparison. The fields the exports need are then set one by one.
        std::memset(&rig, 0xA5, sizeof rig);
        rig.PortOpen = -1;
        rig.CommId = 7;
        rig.RigAddress = 0x58;
        rig.RigFamily = family;
        rig.RigModel = 2;
        // Answers both families, so one handler serves both rounds. Unlike the framed test above,
        // it queues no echo, and GETFREQUENCY must cope without one.
        fake::line().onWrite = [](const fake::Bytes &written) {
            const std::string text = fake::Show(written);
            if (text == "IF;") fake::line().Queue(kStatusVfoA);
            if (text == "FB;") fake::line().Queue("FB00145800000;");
            if (text == "FE FE 58 E0 03 FD") {
                fake::line().Queue(
                    fake::Bytes{0xFE, 0xFE, 0xE0, 0x58, 0x03, 0x00, 0x00, 0x80, 0x45, 0x01, 0xFD});
            }
        };
        const RigControl before = rig;
        // The results are ignored on purpose: the ASCII family refuses some of these calls with
        // -1, and a refusal too must leave the record alone.
        SETVFO(&rig, 3, 2);
        SWITCHTOSUB(&rig, 2);
        SWITCHTOMAIN(&rig, 2);
        MAINTOSUB(&rig, 2);
        SETFREQUENCY(&rig, 145.8, 3, 2);
        SETRIGMODE(&rig, 3, 3, 2);
        SETVFOMODE(&rig, 1);
        SETDUPLEXMODE(&rig, 1);
        SETOFFSETFREQ(&rig, 0.6);
        LOCKDIAL(&rig, 1);
        SETMEMORYMODE(&rig, 0);
        EXPECT_EQ(std::memcmp(&before, &rig, sizeof rig), 0);

        // ASSERT ends the test on failure, as the comparisons below mean nothing without a
        // frequency.
        ASSERT_EQ(GETFREQUENCY(&rig, 3, 2), 0);
        EXPECT_DOUBLE_EQ(rig.Frequency, 145.8);
        // Takes the earlier record and copies in just the bytes of Frequency, so the comparison
        // fails if any other field changed.
        RigControl expected = before;
        std::memcpy(reinterpret_cast<unsigned char *>(&expected) + offsetof(RigControl, Frequency),
                    reinterpret_cast<const unsigned char *>(&rig) + offsetof(RigControl, Frequency),
                    sizeof rig.Frequency);
        EXPECT_EQ(std::memcmp(&expected, &rig, sizeof rig), 0);
    }
}

}  // namespace
