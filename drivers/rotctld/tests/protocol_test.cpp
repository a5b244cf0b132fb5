// The driver's protocol side without a network: the ROTOR_ROTCTLD text, the command texts
// and the reading of answers.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "answers.h"
#include "daemon_address.h"
#include "rotctld_driver.h"

namespace rotctld {
namespace {

struct AddressCase {
    const char *text;
    std::optional<DaemonAddress> expected;
};

TEST(RotctldAddressTest, ParsesTheFormsOfTheSetting) {
    const std::vector<AddressCase> cases = {
        {"", DaemonAddress{"localhost", 4533}},
        {"127.0.0.1:4533", DaemonAddress{"127.0.0.1", 4533}},
        {"rotor.example.org:1", DaemonAddress{"rotor.example.org", 1}},
        {"rotor-2", DaemonAddress{"rotor-2", 4533}},
        {"[::1]:65535", DaemonAddress{"::1", 65535}},
        {"[fe80::1%eth0]:4000", DaemonAddress{"fe80::1%eth0", 4000}},
        {"[::1]", DaemonAddress{"::1", 4533}},
        {"::1", std::nullopt},  // which colon starts the port?
        {"::1:4533", std::nullopt},
        {"[::1]4533", std::nullopt},
        {"[::1", std::nullopt},
        {"[localhost]:4533", std::nullopt},  // brackets only hold IPv6 literals
        {"host:", std::nullopt},
        {":4533", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:45x", std::nullopt},
        {"host:-1", std::nullopt},
        {"host:+80", std::nullopt},
        {"ho st:4533", std::nullopt},
        {"host\n:4533", std::nullopt},
    };
    for (const AddressCase &c : cases) {
        EXPECT_EQ(ParseDaemonAddress(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(RotctldCommandTest, UsesTheExtendedForm) {
    EXPECT_EQ(CommandText(Command::SetPosition, 120, 45), "+P 120 45\n");
    EXPECT_EQ(CommandText(Command::SetPosition, 360, 180), "+P 360 180\n");
    EXPECT_EQ(CommandText(Command::GetPosition), "+p\n");
    EXPECT_EQ(CommandText(Command::Stop), "+S\n");
}

struct AnswerCase {
    const char *name;
    Command command;
    std::vector<std::string> lines;
    int result;                    // after the last line; every earlier line needs more
    std::vector<double> values{};  // for ROTCTLD_OK
};

// Readers are made for "+P 120 45" where the command is SetPosition.
const std::vector<AnswerCase> kAnswers = {
    {"position",
     Command::GetPosition,
     {"get_pos:", "Azimuth: 120.00", "Elevation: 45.00", "RPRT 0"},
     ROTCTLD_OK,
     {120, 45}},
    {"carriage returns",
     Command::GetPosition,
     {"get_pos:\r", "Azimuth: -12.5\r", "Elevation: 0.25\r", "RPRT 0\r"},
     ROTCTLD_OK,
     {-12.5, 0.25}},
    {"set", Command::SetPosition, {"set_pos: 120 45", "RPRT 0"}, ROTCTLD_OK},
    {"set echo spaced otherwise",
     Command::SetPosition,
     {"set_pos:  120  45 ", "RPRT 0"},
     ROTCTLD_OK},
    {"stop", Command::Stop, {"stop:", "RPRT 0"}, ROTCTLD_OK},
    {"daemon refuses the set",
     Command::SetPosition,
     {"set_pos: 120 45", "RPRT -1"},
     ROTCTLD_DAEMON_ERROR_BASE + 1},
    {"daemon error without values",
     Command::GetPosition,
     {"get_pos:", "RPRT -5"},
     ROTCTLD_DAEMON_ERROR_BASE + 5},
    {"largest daemon error",
     Command::Stop,
     {"stop:", "RPRT -899"},
     ROTCTLD_DAEMON_ERROR_BASE + 899},
    {"daemon error out of range", Command::Stop, {"stop:", "RPRT -900"}, ROTCTLD_BAD_ANSWER},
    {"positive report", Command::Stop, {"stop:", "RPRT 3"}, ROTCTLD_BAD_ANSWER},
    {"report not a number", Command::Stop, {"stop:", "RPRT x"}, ROTCTLD_BAD_ANSWER},
    {"another command's answer", Command::GetPosition, {"set_pos: 1 2"}, ROTCTLD_BAD_ANSWER},
    {"an earlier set's answer", Command::SetPosition, {"set_pos: 100 45"}, ROTCTLD_BAD_ANSWER},
    {"plain answer form", Command::GetPosition, {"120.00"}, ROTCTLD_BAD_ANSWER},
    {"values missing",
     Command::GetPosition,
     {"get_pos:", "Azimuth: 1", "RPRT 0"},
     ROTCTLD_BAD_ANSWER},
    {"values swapped", Command::GetPosition, {"get_pos:", "Elevation: 1"}, ROTCTLD_BAD_ANSWER},
    {"value too many",
     Command::GetPosition,
     {"get_pos:", "Azimuth: 1", "Elevation: 2", "Elevation: 3"},
     ROTCTLD_BAD_ANSWER},
    {"value not a number",
     Command::GetPosition,
     {"get_pos:", "Azimuth: north"},
     ROTCTLD_BAD_ANSWER},
    {"value with trailing text",
     Command::GetPosition,
     {"get_pos:", "Azimuth: 12 deg"},
     ROTCTLD_BAD_ANSWER},
    {"value not finite", Command::GetPosition, {"get_pos:", "Azimuth: nan"}, ROTCTLD_BAD_ANSWER},
    {"value for a set",
     Command::SetPosition,
     {"set_pos: 120 45", "Azimuth: 1"},
     ROTCTLD_BAD_ANSWER},
    {"control bytes", Command::GetPosition, {"get_pos:", "Azimuth: 1\x1b[2J"}, ROTCTLD_BAD_ANSWER},
    {"high bytes", Command::Stop, {"stop:\xc3\xa9"}, ROTCTLD_BAD_ANSWER},
};

TEST(RotctldAnswerTest, ReadsAnswersLineByLine) {
    for (const AnswerCase &c : kAnswers) {
        AnswerReader reader(c.command, 120, 45);
        for (std::size_t i = 0; i + 1 < c.lines.size(); ++i) {
            ASSERT_EQ(reader.Feed(c.lines[i]), std::nullopt) << c.name << ", line " << i;
        }
        EXPECT_EQ(reader.Feed(c.lines.back()), c.result) << c.name;
        if (c.result == ROTCTLD_OK) {
            EXPECT_EQ(reader.Values(), c.values) << c.name;
        }
    }
}

TEST(RotctldRoundingTest, RoundsToTheNearestAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(WholeDegrees(119.5), 120);
    EXPECT_EQ(WholeDegrees(119.49), 119);
    EXPECT_EQ(WholeDegrees(-0.5), -1);
    EXPECT_EQ(WholeDegrees(-179.4), -179);
    EXPECT_EQ(WholeDegrees(450.0), 450);
    EXPECT_EQ(WholeDegrees(1e300), std::nullopt);
    EXPECT_EQ(WholeDegrees(-1e7), std::nullopt);
    EXPECT_EQ(WholeDegrees(std::numeric_limits<double>::infinity()), std::nullopt);
}

}  // namespace
}  // namespace rotctld
