// The order of writes, flushes, waits and reads of the two families, on the test machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "rig.h"

namespace {

using Log = std::vector<std::string>;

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
    fake::line().onWrite = [](const fake::Bytes &written) {
        if (fake::Show(written) == "IF;") fake::line().Queue(kStatusVfoA);
    };
    EXPECT_EQ(SETFREQUENCY(&rig, 145.8, 3, 2), 0);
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
    EXPECT_EQ(fake::line().log, (Log{"empty", "W FA;", "tick", "R FA00014250000;"}));
}

TEST_F(Sequence, FramedReadWaitsFlushesAndRecoversFromNg) {
    rig.RigFamily = 1;
    int reads = 0;
    fake::line().onWrite = [&reads](const fake::Bytes &written) {
        fake::line().Queue(written);  // the bus echo
        if (written.size() > 4 && written[4] == 0x03) {
            fake::line().Queue(++reads == 1 ? fake::Bytes{0xFE, 0xFE, 0xE0, 0x58, 0xFA, 0xFD}
                                            : fake::Bytes{0xFE, 0xFE, 0xE0, 0x58, 0x03, 0x00, 0x00,
                                                          0x80, 0x45, 0x01, 0xFD});
        }
    };
    fake::line().Queue(fake::Bytes{0x11});  // left over from before
    EXPECT_EQ(GETFREQUENCY(&rig, 15, -1), 0);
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
    EXPECT_EQ(fake::line().log, (Log{"empty", "W FE FE 58 E0 08 00 0F FD", "tick"}));
}

}  // namespace
