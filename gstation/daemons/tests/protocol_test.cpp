// The daemons' protocol side without a network: requests, the answer forms, control of the
// device between connections, and the rotator's azimuths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemons/command_dispatcher.h"
#include "daemons/hamlib_protocol.h"
#include "daemons/rotator_service.h"
#include "daemons/rotctld_daemon.h"

namespace gstation::daemons {
namespace {

using hamlib::CommandEntry;
using hamlib::Reply;
using hamlib::Request;

TEST(HamlibRequestTest, TakesTheShortAndLongFormsAndTheExtendedPrefixes) {
    struct Case {
        const char *line;
        bool extended;
        char separator;
        std::string command;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"P 120 45", false, '\n', "P", {"120", "45"}},
        {"P 120.000000 45.000000\r", false, '\n', "P", {"120.000000", "45.000000"}},
        {"  p", false, '\n', "p", {}},
        {"+p", true, '\n', "p", {}},
        {";\\get_pos", true, ';', "get_pos", {}},
        {"|F  145800000 ", true, '|', "F", {"145800000"}},
        {",\\set_freq\t7100000", true, ',', "set_freq", {"7100000"}},
        {"\\dump_state", false, '\n', "dump_state", {}},
    };
    for (const Case &c : cases) {
        const std::optional<Request> r = hamlib::parseRequest(c.line);
        ASSERT_TRUE(r) << c.line;
        EXPECT_EQ(r->extended, c.extended) << c.line;
        EXPECT_EQ(r->separator, c.separator) << c.line;
        EXPECT_EQ(r->command, c.command) << c.line;
        EXPECT_EQ(r->arguments, c.arguments) << c.line;
    }
    for (const char *empty : {"", "   ", "\r", "+", " ;"}) {
        EXPECT_FALSE(hamlib::parseRequest(empty)) << '"' << empty << '"';
    }
}

const std::vector<CommandEntry> kEntries = {
    {'f', "get_freq", 0, false, {"Frequency"}},
    {'F', "set_freq", 1, true, {}},
    {'p', "get_pos", 0, false, {"Azimuth", "Elevation"}},
    {0, "dump_state", 0, false, {}},
};

TEST(HamlibReplyTest, FormatsPlainAndExtendedAnswers) {
    struct Case {
        const char *line;
        Reply reply;
        std::string text;
    };
    Reply lines = Reply::of({"1", "done"});
    lines.valuesAreLines = true;
    const std::vector<Case> cases = {
        {"f", Reply::of({"145800000"}), "145800000\n"},
        {"p", Reply::of({"120.00", "45.00"}), "120.00\n45.00\n"},
        {"F 145800000", Reply{}, "RPRT 0\n"},
        {"f", Reply::failure(hamlib::kTimeout), "RPRT -5\n"},
        {"+f", Reply::of({"145800000"}), "get_freq:\nFrequency: 145800000\nRPRT 0\n"},
        {";p", Reply::of({"1.00", "2.00"}), "get_pos:;Azimuth: 1.00;Elevation: 2.00;RPRT 0\n"},
        {"|\\set_freq 7100000", Reply{}, "set_freq: 7100000|RPRT 0\n"},
        {"+F 1", Reply::failure(hamlib::kRejected), "set_freq: 1\nRPRT -9\n"},
        {"+f", Reply::failure(hamlib::kTimeout), "get_freq:\nRPRT -5\n"},
        {"\\dump_state", lines, "1\ndone\n"},
        {"+\\dump_state", lines, "dump_state:\n1\ndone\nRPRT 0\n"},
    };
    for (const Case &c : cases) {
        const Request r = *hamlib::parseRequest(c.line);
        EXPECT_EQ(hamlib::formatReply(r, hamlib::findCommand(kEntries, r), c.reply), c.text)
            << c.line;
    }
    const Request unknown = *hamlib::parseRequest("+x");
    EXPECT_EQ(hamlib::formatReply(unknown, nullptr, Reply::failure(hamlib::kNotAvailable)),
              "RPRT -11\n");
}

class DispatcherTest : public ::testing::Test {
  protected:
    std::vector<std::string> ran;
    CommandDispatcher dispatcher{kEntries,
                                 [this](const CommandEntry &entry, const Request &request) {
                                     ran.push_back(std::string(entry.longName));
                                     (void)request;
                                     return entry.changesDevice ? Reply{}
                                                                : Reply::of({"145800000"});
                                 },
                                 true};
};

TEST_F(DispatcherTest, OneConnectionHoldsControlAndEveryOneReads) {
    EXPECT_EQ(dispatcher.handle(1, "F 1").text, "RPRT 0\n");
    EXPECT_EQ(dispatcher.controlHolder(), 1);
    EXPECT_EQ(dispatcher.handle(2, "F 2").text, "RPRT -9\n");
    EXPECT_EQ(dispatcher.handle(2, "f").text, "145800000\n");
    dispatcher.closed(2);  // not the holder: changes nothing
    EXPECT_EQ(dispatcher.handle(2, "F 2").text, "RPRT -9\n");
    dispatcher.closed(1);
    EXPECT_EQ(dispatcher.controlHolder(), 0);
    EXPECT_EQ(dispatcher.handle(2, "F 2").text, "RPRT 0\n");
    EXPECT_EQ(ran, (std::vector<std::string>{"set_freq", "get_freq", "set_freq"}));
}

TEST_F(DispatcherTest, RefusesWhatItCannotTakeWithoutRunningIt) {
    struct Case {
        const char *line;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"x", ""},  // unknown here and to Hamlib: unanswered, as Hamlib leaves it
        {"\\set_level RFPOWER 0.5", ""},
        {"F", "RPRT -1\n"},             // argument missing
        {"f\x01\x1b[2J", "RPRT -8\n"},  // not text: never parsed nor echoed
        {"F \xff", "RPRT -8\n"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dispatcher.handle(1, c.line).text, c.text) << c.line;
    }
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(dispatcher.controlHolder(), 0) << "a refused set takes no control";
    const LineAnswer quit = dispatcher.handle(1, "q");
    EXPECT_TRUE(quit.close);
    EXPECT_EQ(quit.text, "RPRT 0\n");
}

TEST(RotatorAzimuthTest, ClientAzimuthsMapOntoTheUnfoldedRange) {
    const RotatorLimits southStop{180, 540, 0, 90};  // A/D, stops at south
    const RotatorLimits overlap{180, 630, 0, 90};    // 90 degrees past the south stop
    const RotatorLimits narrow{200, 300, 0, 90};
    struct Case {
        RotatorLimits limits;
        double azimuth, near;
        std::optional<double> unfolded;
    };
    const std::vector<Case> cases = {
        {southStop, 120, 360, 480},
        {southStop, 270, 360, 270},
        {southStop, 0, 360, 360},
        {southStop, 360, 200, 360},
        {southStop, 180, 200, 180},  // both stops face south: the
                                     // nearer one
        {southStop, 180, 500, 540},
        {southStop, 480, 360, 480},  // already unfolded
        {overlap, 200, 190, 200},    // the overlap: the nearer of 200 and 560
        {overlap, 200, 600, 560},
        {narrow, 250, 0, 250},
        {narrow, 100, 0, std::nullopt},
        {narrow, 300.0000001, 0, 300},  // within the slack of printed limits
        {narrow, 301, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(unfoldAzimuth(c.azimuth, c.limits, c.near), c.unfolded)
            << c.azimuth << " near " << c.near << " in " << c.limits.minAzimuth << ".."
            << c.limits.maxAzimuth;
    }
    EXPECT_EQ(publishedLimits(southStop).minAzimuth, 0);
    EXPECT_EQ(publishedLimits(southStop).maxAzimuth, 360);
    EXPECT_EQ(publishedLimits(narrow).minAzimuth, 200);
    EXPECT_EQ(publishedLimits(narrow).maxElevation, 90);
}

TEST(RotctldDumpStateTest, GivesTheLimitsInTheLinesNetworkClientsRead) {
    EXPECT_EQ(rotctldDumpState({0, 360, 0, 180}),
              (std::vector<std::string>{"1", "1", "min_az=0.000000", "max_az=360.000000",
                                        "min_el=0.000000", "max_el=180.000000", "south_zero=0",
                                        "rot_type=AzEl", "done"}));
    EXPECT_EQ(rotctldDumpState({-180, 450, 0, 90}, true),
              (std::vector<std::string>{
                  "rotctld Protocol Ver: 1", "Rotor Model: 1", "Minimum Azimuth: -180.000000",
                  "Maximum Azimuth: 450.000000", "Minimum Elevation: 0.000000",
                  "Maximum Elevation: 90.000000", "South Zero: 0", "rot_type=AzEl", "done"}));
}

// A line's commands as Hamlib's daemons split them: by the argument counts of the table.
TEST(HamlibRequestTest, SeveralCommandsOnOneLineTakeTheirArgumentsInTurn) {
    const std::vector<CommandEntry> table = {
        {'P', "set_pos", 2, true, {}},
        {'p', "get_pos", 0, false, {"Azimuth", "Elevation"}},
        {'F', "set_freq", 1, true, {}},
        {'L', "set_level", hamlib::kNotServed, true, {}},
    };
    struct Case {
        const char *line;
        std::vector<std::string> commands;  // each with its arguments, joined by spaces
    };
    const std::vector<Case> cases = {
        {"P 120 45 p", {"P 120 45", "p"}},
        {"p p", {"p", "p"}},
        {"pp", {"p", "p"}},
        {"F145800000", {"F 145800000"}},
        {"+p ;p", {"+p", ";p"}},
        {"\\set_pos 1 2 \\get_pos", {"set_pos 1 2", "get_pos"}},
        {"P 1", {"P 1"}},                // short of one: refused by the dispatcher
        {"L RF 0.5 p", {"L RF 0.5 p"}},  // not served: takes the rest
        {"z 1 p", {"z 1 p"}},            // unknown: takes the rest
        {"p z p", {"p", "z p"}},
        {"p\r", {"p"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> got;
        for (const Request &r : hamlib::parseRequests(c.line, table)) {
            std::string text = r.extended ? std::string(1, r.separator == '\n' ? '+' : r.separator)
                                          : std::string();
            text += r.command;
            for (const std::string &a : r.arguments)
                text += " " + a;
            got.push_back(text);
        }
        EXPECT_EQ(got, c.commands) << c.line;
    }
}

}  // namespace
}  // namespace gstation::daemons
