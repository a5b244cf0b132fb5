// MAKEINITSTR: the port name and the port description from the three settings.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "rig.h"

namespace {

// One row of the table: the three settings go in, and the status and both strings are expected
// back. The strings are checked for refused rows too, because MAKEINITSTR leaves partial text
// behind: speed index 9 drops only the speed and gives "COM1N,8,1", while family 2 stops after
// "COM1: 9600,".
struct InitCase {
    int16_t port, baud, family;
    int16_t status;
    const char *portName;
    const char *initString;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of InitCase.
void PrintTo(const InitCase &c, std::ostream *os) {
    *os << c.port << "," << c.baud << "," << c.family;
}

// PortName starts as "PREV" in every case, so an invalid port number shows it unchanged.
const InitCase kCases[] = {
    {1, 7, 1, 0, "COM1", "COM1: 9600,N,8,1"},
    {2, 7, 1, 0, "COM2", "COM2: 9600,N,8,1"},
    {4, 0, 1, 0, "COM4", "COM4: 110,N,8,1"},
    {64, 1, 1, 0, "COM1", "COM1: 150,N,8,1"},
    {65, 2, 1, 0, "COM2", "COM2: 300,N,8,1"},
    {66, 6, 4, 0, "COM3", "COM3: 4800,N,8,2"},
    {74, 3, 1, 0, "COM11", "COM11: 600,N,8,1"},
    {162, 8, 1, 0, "COM99", "COM99: 19200,N,8,1"},
    {1, 4, 1, 0, "COM1", "COM1: 1200,N,8,1"},
    {1, 5, 1, 0, "COM1", "COM1: 2400,N,8,1"},
    {1, 8, 3, 0, "COM1", "COM1: 19200,N,8,2"},
    {0, 7, 1, -1, "PREV", "PREV: 9600,N,8,1"},
    {5, 7, 1, -1, "PREV", "PREV: 9600,N,8,1"},
    {63, 7, 1, -1, "PREV", "PREV: 9600,N,8,1"},
    {163, 7, 1, -1, "PREV", "PREV: 9600,N,8,1"},
    {-1, 7, 1, -1, "PREV", "PREV: 9600,N,8,1"},
    {1, 9, 1, -1, "COM1", "COM1N,8,1"},
    {1, -1, 4, -1, "COM1", "COM1N,8,2"},
    {1, 7, 2, -1, "COM1", "COM1: 9600,"},
    {1, 7, 0, -1, "COM1", "COM1: 9600,"},
    {0, 9, 2, -1, "PREV", "PREV"},
};

class MakeInitString : public ::testing::TestWithParam<InitCase> {};

TEST_P(MakeInitString, BuildsNameAndDescription) {
    const InitCase &c = GetParam();
    RigControl rig;
    std::memset(&rig, 0xA5, sizeof rig);  // the library must not rely on zeros
    std::memcpy(rig.PortName, "PREV", 5);
    rig.PortNumber = c.port;
    rig.BaudIndex = c.baud;
    rig.RigFamily = c.family;

    // Taken after the settings are stored and before the call, so that any later difference is the
    // library's doing.
    RigControl before = rig;
    EXPECT_EQ(MAKEINITSTR(&rig), c.status);
    EXPECT_STREQ(rig.PortName, c.portName);
    EXPECT_STREQ(rig.InitString, c.initString);

    // Nothing but PortName and InitString changes.
    std::memcpy(before.PortName, rig.PortName, sizeof rig.PortName);
    // With both output fields copied into the snapshot, one memcmp over the whole record covers
    // all the remaining bytes.
    std::memcpy(before.InitString, rig.InitString, sizeof rig.InitString);
    EXPECT_EQ(std::memcmp(&before, &rig, sizeof rig), 0);
}

// Test names may hold only letters, digits and underscores, so a minus sign is spelled out: {-1,
// 7, 1} becomes "Portminus1Speed7Family1". Names must also be unique, so no two rows may share all
// three settings.
std::string CaseName(const ::testing::TestParamInfo<InitCase> &info) {
    auto number = [](int n) { return n < 0 ? "minus" + std::to_string(-n) : std::to_string(n); };
    const InitCase &c = info.param;
    return "Port" + number(c.port) + "Speed" + number(c.baud) + "Family" + number(c.family);
}

INSTANTIATE_TEST_SUITE_P(Table, MakeInitString, ::testing::ValuesIn(kCases), CaseName);

TEST(MakeInitString, UnterminatedPortNameIsCutToFit) {
    RigControl rig;
    // No byte of the record is zero, so PortName has no terminator, and port number 0 keeps the
    // library from replacing the name. The copy has to stop at the field's end, after six letters,
    // and InitString needs a terminator written by the library.
    std::memset(&rig, 'X', sizeof rig);
    rig.PortNumber = 0;
    rig.BaudIndex = 7;
    rig.RigFamily = 1;
    EXPECT_EQ(MAKEINITSTR(&rig), -1);
    EXPECT_EQ(std::string(rig.InitString), "XXXXXX: 9600,N,8,1");
}

TEST(Exports, WepReturnsOne) {
    EXPECT_EQ(WEP(0), 1);
}

}  // namespace
