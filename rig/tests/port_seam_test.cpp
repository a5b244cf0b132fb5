// INITRIGCONTROL and STOPRIGCONTROL on the test machine: the failures a real device rarely
// shows on demand.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "rig.h"

namespace {

using Log = std::vector<std::string>;

// The fake line is shared by all tests of the program, so each test starts by resetting it;
// otherwise the log and the forced results of an earlier test would carry over. The record asks
// for COM2 at 9600 bit/s, family 1.
class PortOnSeam : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::Reset();
        rig.PortNumber = 2;
        rig.BaudIndex = 7;
        rig.RigFamily = 1;
    }
    RigControl rig{};
};

TEST_F(PortOnSeam, OpensTheNamedPortWith128ByteQueues) {
    EXPECT_EQ(INITRIGCONTROL(&rig), 0);
    EXPECT_EQ(fake::line().openedName, "COM2");
    EXPECT_EQ(fake::line().inQueue, 128);
    EXPECT_EQ(fake::line().outQueue, 128);
    EXPECT_EQ(rig.CommId, 7);
    EXPECT_EQ(fake::line().log, (Log{"open", "state"}));
}

// The open succeeded before the configuring failed, so the port counts as open and its description
// is remembered. A second call with the same settings therefore finds nothing to change: it
// returns -1 and adds nothing to the log.
TEST_F(PortOnSeam, FailedSetCommStateKeepsThePortOpenWithoutRetry) {
    fake::line().setStateResult = -12;
    EXPECT_EQ(INITRIGCONTROL(&rig), -12);
    EXPECT_EQ(rig.PortOpen, -1);
    EXPECT_STREQ(rig.LastInitString, "COM2: 9600,N,8,1");

    EXPECT_EQ(INITRIGCONTROL(&rig), -1);
    EXPECT_EQ(fake::line().log, (Log{"open", "state"}));

    // A new speed changes the description, which makes the library close the port and go through
    // open and state again.
    rig.BaudIndex = 6;
    fake::line().setStateResult = 0;
    EXPECT_EQ(INITRIGCONTROL(&rig), 0);
    EXPECT_EQ(fake::line().log, (Log{"open", "state", "close", "open", "state"}));
}

// The caller gets a plain -1, and the reason stays in CommId. LastInitString is still empty
// because a failed open records no description.
TEST_F(PortOnSeam, FailedOpenKeepsItsCodeAndConfiguresNothing) {
    fake::line().openResult = -2;
    EXPECT_EQ(INITRIGCONTROL(&rig), -1);
    EXPECT_EQ(rig.CommId, -2);
    EXPECT_EQ(rig.PortOpen, 0);
    EXPECT_STREQ(rig.LastInitString, "");
    EXPECT_EQ(fake::line().log, (Log{"open"}));
}

TEST_F(PortOnSeam, InvalidSettingsTouchNoPort) {
    rig.RigFamily = 2;
    EXPECT_EQ(INITRIGCONTROL(&rig), -1);
    EXPECT_TRUE(fake::line().log.empty());
}

// PortOpen is cleared by hand because the 0xA5 filler would otherwise read as an open port.
TEST_F(PortOnSeam, OpenAndCloseWriteOnlyTheirFields) {
    std::memset(&rig, 0xA5, sizeof rig);
    rig.PortNumber = 2;
    rig.BaudIndex = 7;
    rig.RigFamily = 1;
    rig.PortOpen = 0;
    const RigControl before = rig;
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    // Frequency, the host's settings, bytes 22-23 and RigModel are left as they were.
    const auto *was = reinterpret_cast<const unsigned char *>(&before);
    // The record is packed, so plain byte offsets work: 6 to 23 is one untouched run, and 268 and
    // 269 are the last two of the 270 bytes.
    const auto *is = reinterpret_cast<const unsigned char *>(&rig);
    EXPECT_EQ(std::memcmp(was + 6, is + 6, 24 - 6), 0);
    EXPECT_EQ(std::memcmp(was + 268, is + 268, 2), 0);

    // STOPRIGCONTROL writes PortOpen only.
    RigControl opened = rig;
    ASSERT_EQ(STOPRIGCONTROL(&rig), 0);
    opened.PortOpen = 0;
    EXPECT_EQ(std::memcmp(&opened, &rig, sizeof rig), 0);
}

// The port counts as closed even when closing fails, so the code is reported once and a further
// stop has nothing to close.
TEST_F(PortOnSeam, StopPassesOnTheCloseResult) {
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    fake::line().closeResult = -10;
    EXPECT_EQ(STOPRIGCONTROL(&rig), -10);
    EXPECT_EQ(rig.PortOpen, 0);
}

// The open flag alone is not enough for a close: with a negative id the flag is cleared and -1
// returned, without a call to the platform.
TEST_F(PortOnSeam, StopNeverClosesANegativeCommId) {
    rig.PortOpen = -1;
    rig.CommId = -3;
    EXPECT_EQ(STOPRIGCONTROL(&rig), -1);
    EXPECT_EQ(rig.PortOpen, 0);
    EXPECT_EQ(fake::line().closes, 0);
}

}  // namespace
