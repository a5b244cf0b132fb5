// INITRIGCONTROL and STOPRIGCONTROL on a real pseudo-terminal: the state table, the settings
// the slave ends up with, and the exclusive hold on the port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "pty_record.h"
#include "raw_line.h"
#include "rig.h"

namespace {

using rigtest::Com9Record;
using rigtest::RouteCom9;

// F_GETFD fails on a closed descriptor. The system may give the same number out again, so the
// answer is meaningful only if nothing was opened since the close.
bool IsOpenFd(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// EXPECT is used because an ASSERT cannot stand in a function that returns a value. If the query
// fails, the caller gets zeroed settings and goes on.
termios SettingsOf(int fd) {
    termios t{};
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    return t;
}

// TearDown runs before the members are destroyed, so a port that a test left open is closed while
// its pseudo-terminal still exists.
class PortOnPty : public ::testing::Test {
  protected:
    // The route is an environment variable of the whole process, so it is set again for each test;
    // some tests point COM9 elsewhere.
    void SetUp() override { RouteCom9(line.SlavePath()); }
    void TearDown() override {
        if (rig.PortOpen != 0) STOPRIGCONTROL(&rig);
    }
    rigsim::RawLine line;
    RigControl rig = Com9Record(7, 1);
};

TEST_F(PortOnPty, OpensRawWithTheDescribedLine) {
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    EXPECT_EQ(rig.PortOpen, -1);
    ASSERT_GE(rig.CommId, 0);
    EXPECT_EQ(rig.InQueueSize, 128);
    EXPECT_EQ(rig.OutQueueSize, 128);
    EXPECT_STREQ(rig.InitString, "COM9: 9600,N,8,1");
    EXPECT_STREQ(rig.LastInitString, "COM9: 9600,N,8,1");
    EXPECT_STREQ(rig.DcbString, "COM9: 9600,N,8,1");
    // 0x80, 0x25 is 9600 with the low byte first, followed by the parity letter, data bits and
    // stop bits.
    const uint8_t dcb[8] = {0x80, 0x25, 0, 0, 'N', 8, 1, 1};
    EXPECT_EQ(std::memcmp(rig.Dcb, dcb, sizeof dcb), 0);

    const termios t = SettingsOf(rig.CommId);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    // CSIZE covers several bits, so the masked value has to be compared with CS8 and not merely
    // tested for being nonzero.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // With both at zero a read returns at once with whatever has arrived, even if that is nothing.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // Opened without waiting for carrier: reads and writes never block on the modem lines.
    EXPECT_EQ(fcntl(rig.CommId, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
}

// Speed index 6 with family 4 describes 4800,N,8,2, so this also checks that the second stop bit
// reaches the terminal.
TEST_F(PortOnPty, AsciiFamilyUsesTwoStopBits) {
    rig = Com9Record(6, 4);
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    const termios t = SettingsOf(rig.CommId);
    EXPECT_EQ(cfgetospeed(&t), B4800);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
}

TEST_F(PortOnPty, UnchangedSettingsLeaveThePortAsItIs) {
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    const int16_t id = rig.CommId;
    rig.InQueueSize = 5;  // would become 128 again on a re-open
    EXPECT_EQ(INITRIGCONTROL(&rig), -1);
    EXPECT_EQ(rig.CommId, id);
    EXPECT_EQ(rig.PortOpen, -1);
    EXPECT_EQ(rig.InQueueSize, 5);
    EXPECT_TRUE(IsOpenFd(id));
}

// The settings are checked before the open port is touched, so a bad speed index costs nothing:
// descriptor, line speed and remembered description all stay.
TEST_F(PortOnPty, InvalidSettingsLeaveAnOpenPortOpen) {
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    const int16_t id = rig.CommId;
    rig.BaudIndex = 9;
    EXPECT_EQ(INITRIGCONTROL(&rig), -1);
    EXPECT_EQ(rig.PortOpen, -1);
    EXPECT_TRUE(IsOpenFd(id));
    EXPECT_STREQ(rig.LastInitString, "COM9: 9600,N,8,1");
    const termios t = SettingsOf(id);
    EXPECT_EQ(cfgetospeed(&t), B9600);
}

// The queue sizes are spoiled first, so finding 128 again proves a real re-open. CommId is not
// compared, because the new descriptor may get the old number.
TEST_F(PortOnPty, ChangedSpeedReopensWithTheNewDescription) {
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    rig.InQueueSize = 5;
    rig.OutQueueSize = 5;
    rig.BaudIndex = 8;
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    EXPECT_EQ(rig.PortOpen, -1);
    EXPECT_EQ(rig.InQueueSize, 128);
    EXPECT_EQ(rig.OutQueueSize, 128);
    EXPECT_STREQ(rig.LastInitString, "COM9: 19200,N,8,1");
    const termios t = SettingsOf(rig.CommId);
    EXPECT_EQ(cfgetospeed(&t), B19200);
}

// The old port is closed before the new one is tried, so a failed open leaves neither. CommId then
// holds the error code, and a stop has nothing to close.
TEST_F(PortOnPty, FailedOpenAfterCloseLeavesThePortClosed) {
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    const int16_t id = rig.CommId;
    RouteCom9("/nonexistent/tty");
    rig.BaudIndex = 8;
    EXPECT_EQ(INITRIGCONTROL(&rig), -1);
    EXPECT_EQ(rig.PortOpen, 0);
    EXPECT_EQ(rig.CommId, -1);
    EXPECT_FALSE(IsOpenFd(id));
    EXPECT_EQ(STOPRIGCONTROL(&rig), -1);
}

// Stopping leaves LastInitString as it was, yet the same settings open the port again: the
// comparison with the last description counts only while the port is open.
TEST_F(PortOnPty, StopTwiceGivesMinusOneTheSecondTime) {
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    const int16_t id = rig.CommId;
    EXPECT_EQ(STOPRIGCONTROL(&rig), 0);
    EXPECT_EQ(rig.PortOpen, 0);
    EXPECT_FALSE(IsOpenFd(id));
    EXPECT_EQ(STOPRIGCONTROL(&rig), -1);
    // And it opens again.
    EXPECT_EQ(INITRIGCONTROL(&rig), 0);
}

// A port held by another record gives -2 in CommId, unlike the -1 for a missing device. The hold
// ends with the first record's stop, after which the other can open it.
TEST_F(PortOnPty, SecondOpenOfThePortIsRefused) {
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    RigControl other = Com9Record(7, 1);
    EXPECT_EQ(INITRIGCONTROL(&other), -1);
    EXPECT_EQ(other.CommId, -2);
    EXPECT_EQ(other.PortOpen, 0);
    EXPECT_EQ(STOPRIGCONTROL(&rig), 0);
    EXPECT_EQ(INITRIGCONTROL(&other), 0);
    EXPECT_EQ(STOPRIGCONTROL(&other), 0);
}

// /dev/null exists and can be opened, so the refusal has to come from finding that it is no
// terminal.
TEST_F(PortOnPty, DevicesThatAreNoTerminalAreRefused) {
    RouteCom9("/dev/null");
    EXPECT_EQ(INITRIGCONTROL(&rig), -1);
    EXPECT_EQ(rig.CommId, -1);
    EXPECT_EQ(rig.PortOpen, 0);
}

}  // namespace
