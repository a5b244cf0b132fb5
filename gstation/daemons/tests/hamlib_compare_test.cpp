// Our daemons beside Hamlib's own (Debian's rigctld -m 1 and rotctld -m 1, its dummies): every
// command we serve, in every form (short and long name, plain and the four extended
// prefixes), several commands on one line, CR line ends, unknown commands and quit, sent to
// both on connections of their own; the answers must be the same bytes.
//
// The intended differences, each checked at the end with what both answer:
//   1. get_info (_) names the device.
//   2. rigctld m answers the passband 0 ("normal"); the dummy its filter width.
//   3. rigctld v names the VFOs VFOA and VFOB; the dummy Main and Sub once one was selected.
//   4. \dump_state gives our capabilities (rigctld: model 2, our modes and frequency range;
//      rotctld: the rotator's own limits), not the dummy's; the lines are laid out alike.
//   5. F outside the range \dump_state publishes is RPRT -1 (invalid); the dummy takes any.
//   6. S 1 VFOA from VFOA is RPRT -1 (the current VFO cannot transmit for itself).
//   7. A command short of arguments ("F") is RPRT -1 at once; Hamlib's daemons wait for the
//      rest on the next line.
//   8. A command Hamlib knows that we do not serve (L, C on librig's families) is RPRT -11.
//   9. A mode or VFO we do not have (M XYZ 0, V VFOC) is RPRT -1; the dummy takes them.
//  10. rotctld: a number with a decimal comma ("P 10,5 3") is RPRT -1; Hamlib reads 10.
//  11. One connection at a time may change the device: a set from another while it is
//      connected is RPRT -9 (rejected); Hamlib's daemons take sets from every client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "daemon_fixtures.h"
#include "daemons/rigctld_daemon.h"
#include "daemons/rotator_service.h"
#include "daemons/rotctld_daemon.h"
#include "daemons/tests/simulated_rotctld.h"
#include "devices/clock.h"
#include "devices/simulated_station.h"
#include "peer_chain.h"

namespace gstation::daemons {
namespace {

using namespace std::chrono_literals;
using testing::RunningDaemon;

// What came back for `bytes`, up to the answer of the sentinel line sent after them (the
// extended form of a command the cases leave out, whose answer starts with `header` and ends
// with an RPRT line; it is left out) or the end of the stream; bounded: 5 s.
std::string answerOf(int port, const std::string &bytes, const std::string &sentinel,
                     const std::string &header) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(s);
        return "(no connection)";
    }
    const std::string all = bytes + sentinel;
    send(s, all.data(), all.size(), MSG_NOSIGNAL);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    const auto complete = [&] {
        const std::size_t at = answer.rfind(header);
        return at != std::string::npos && answer.find("RPRT", at) != std::string::npos &&
               answer.ends_with("\n");
    };
    while (std::chrono::steady_clock::now() < deadline && !complete()) {
        pollfd entry{s, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        char chunk[4096];
        const ssize_t got = recv(s, chunk, sizeof chunk, 0);
        if (got <= 0) {
            answer += "<closed>";
            break;
        }
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    close(s);
    if (complete()) answer.resize(answer.rfind(header));
    return answer;
}

// Every number as "#": for answers whose values differ by design (positions, limits).
std::string masked(const std::string &text) {
    static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?)");
    return std::regex_replace(text, number, "#");
}

// One command, its short and long forms, and the lines sent before it on the connection.
struct Command {
    std::string setup;  // plain lines, each with its "\n"
    std::string shortForm, longForm;
    bool mask = false;
};

// The forms of a command line: plain, and each extended prefix, by either name.
std::vector<std::string> formsOf(const Command &c) {
    std::vector<std::string> forms;
    for (const std::string *name : {&c.shortForm, &c.longForm}) {
        if (name->empty()) continue;
        for (const char *prefix : {"", "+", ";", "|", ","})
            forms.push_back(prefix + *name);
    }
    return forms;
}

// Our daemon lets one connection at a time change the device: the next case's connection
// waits until the server has seen the last one close (bounded: 5 s).
void controlFree(const RunningDaemon &daemon) {
    test_support::eventually([&] { return daemon.dispatcher().controlHolder() == 0; }, 5000ms);
}

bool installed(const char *a, const char *b) {
    return hamlib_peer::onPath(a) && hamlib_peer::onPath(b);
}

class RigctldComparison : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!installed("rigctld", "rigctl")) GTEST_SKIP() << "rigctld (libhamlib-utils) missing";
        ASSERT_EQ(hamlib.start(), "");
        RigConfig config;  // the framed family, which has split
        std::string why;
        station = SimulatedStation::create(clock, std::nullopt, config, why);
        ASSERT_TRUE(station) << why;
        transceiver = openTransceiver(*station->rigConfig(), why);
        ASSERT_TRUE(transceiver) << why;
        rig = std::make_unique<RigService>(*transceiver);
        daemon = std::make_unique<RunningDaemon>(
            rigctldCommands(),
            [this](const hamlib::CommandEntry &e, const hamlib::Request &r) {
                return rig->run(e, r);
            },
            true);
    }

    // Both answers for the bytes, after the same reset of the state.
    std::pair<std::string, std::string> both(const std::string &bytes) {
        const std::string reset = "V VFOA\n";
        // Hamlib's daemon keeps a separator for the next command after some answers: the
        // sentinel is found by its name.
        const std::string sentinel = "+\\get_info\n";
        std::pair<std::string, std::string> answers{
            answerOf(daemon->port(), reset + bytes, sentinel, "get_info:"),
            answerOf(hamlib.port(), reset + bytes, sentinel, "get_info:")};
        controlFree(*daemon);
        return answers;
    }

    hamlib_peer::Daemon hamlib{"rigctld"};
    SystemClock clock;
    std::unique_ptr<SimulatedStation> station;
    std::unique_ptr<Transceiver> transceiver;
    std::unique_ptr<RigService> rig;
    std::unique_ptr<RunningDaemon> daemon;
};

TEST_F(RigctldComparison, EveryCommandInEveryFormAnswersAsHamlibsDaemon) {
    const std::vector<Command> commands = {
        {"", "F 145900000", "\\set_freq 145900000"},
        {"F 145800000\n", "f", "\\get_freq"},
        {"", "F 145.9e6", ""},
        {"", "V VFOB", "\\set_vfo VFOB"},
        {"V VFOB\nF 435000000\n", "f", "\\get_freq"},
        {"", "M USB 0", "\\set_mode USB 0"},
        {"", "S 1 VFOB", "\\set_split_vfo 1 VFOB"},
        {"", "S 0 VFOA", "\\set_split_vfo 0 VFOA"},
        {"S 1 VFOB\n", "s", "\\get_split_vfo"},
        {"S 1 VFOB\nS 0 VFOA\n", "s", "\\get_split_vfo"},
        {"V VFOB\n", "S 1 VFOA", "\\set_split_vfo 1 VFOA"},
        {"V VFOB\nS 1 VFOA\n", "s", ""},
        {"S 1 VFOB\n", "I 435100000", "\\set_split_freq 435100000"},
        {"S 1 VFOB\nI 435100000\n", "i", "\\get_split_freq"},
        {"", "t", "\\get_ptt"},
        {"", "", "\\chk_vfo"},
        {"", "", "\\get_lock_mode"},
        {"", "", "\\get_powerstat"},
        {"", "F abc", ""},
    };
    int compared = 0;
    for (const Command &c : commands) {
        for (const std::string &form : formsOf(c)) {
            const auto [ours, theirs] = both(c.setup + form + "\n");
            EXPECT_EQ(ours, theirs) << form;
            ++compared;
        }
    }
    EXPECT_GT(compared, 100);
}

TEST_F(RigctldComparison, LinesOfSeveralCommandsCrEndsUnknownCommandsAndQuit) {
    const std::vector<std::string> lines = {
        "F 145900000 f\n",
        "+F 145900000 +f\n",
        "S 1 VFOB I 435100000 s i\n",
        "f\r",
        "F 145900000\rf\r",
        "f\r\n",
        "\\foo\n",
        "\\foo\nf\n",
        "\\quit\n",
        "q\n",
        "+q\n",
        "Q\n",
        "\n",
        "   \n",
    };
    for (const std::string &line : lines) {
        const auto [ours, theirs] = both(line);
        EXPECT_EQ(ours, theirs) << line;
    }
}

TEST_F(RigctldComparison, TheIntendedDifferences) {
    struct Difference {
        std::string sent, ours, theirs;
    };
    const std::vector<Difference> differences = {
        {"_\n", "gstation framed transceiver\n", "Nothing much (dummy)\n"},
        {"M USB 0\nm\n", "RPRT 0\nUSB\n0\n", "RPRT 0\nUSB\n15000\n"},
        {"V VFOB\nv\n", "RPRT 0\nVFOB\n", "RPRT 0\nSub\n"},
        {"F 99999\n", "RPRT -1\n", "RPRT 0\n"},
        {"F 2147483648\n", "RPRT -1\n", "RPRT 0\n"},
        {"S 1 VFOA\n", "RPRT -1\n", "RPRT 0\n"},
        {"C 670\n", "RPRT -11\n", "RPRT 0\n"},
        {"L AF 0.5\n", "RPRT -11\n", "RPRT 0\n"},
        {"M XYZ 0\n", "RPRT -1\n", "RPRT 0\n"},
        {"V VFOC\n", "RPRT -1\n", "RPRT 0\n"},
    };
    for (const Difference &d : differences) {
        const auto [ours, theirs] = both(d.sent);
        const std::string reset = "RPRT 0\n";
        EXPECT_EQ(ours, reset + d.ours) << d.sent;
        EXPECT_EQ(theirs, reset + d.theirs) << d.sent;
    }
    {
        // Another client holding control: our sets are rejected, Hamlib's taken.
        testing::LineClient holder(daemon->port());
        ASSERT_EQ(holder.ask("V VFOA"), std::vector<std::string>{"RPRT 0"});
        testing::LineClient other(daemon->port());
        EXPECT_EQ(other.ask("V VFOA"), std::vector<std::string>{"RPRT -9"});
        EXPECT_EQ(other.ask("f").size(), 1u) << "reading is for everyone";
    }
    controlFree(*daemon);
    // A command short of an argument: ours answers at once, Hamlib's waits for the next line
    // (here taking the sentinel as the frequency).
    EXPECT_EQ(both("F\n").first, "RPRT 0\nRPRT -1\n");
    // \dump_state: laid out alike (the protocol version, the lists, and after \chk_vfo the
    // key=value lines up to "done").
    const auto [ours, theirs] = both("\\chk_vfo\n\\dump_state\n");
    EXPECT_EQ(ours.substr(0, 13), "RPRT 0\n0\n1\n2\n");
    EXPECT_EQ(theirs.substr(0, 13), "RPRT 0\n0\n1\n1\n");
    EXPECT_TRUE(ours.ends_with("\ndone\n")) << ours;
    EXPECT_TRUE(theirs.ends_with("\ndone\n")) << theirs;
    EXPECT_NE(ours.find("\n100000.000000 2147483647.000000 "), std::string::npos) << ours;
}

class RotctldComparison : public ::testing::Test, protected testing::SimulatedRotctld {
  protected:
    void SetUp() override {
        if (!installed("rotctld", "rotctl")) GTEST_SKIP() << "rotctld (libhamlib-utils) missing";
        ASSERT_EQ(hamlib.start(), "");
        ASSERT_EQ(start(), "");
    }

    std::pair<std::string, std::string> both(const std::string &bytes, bool mask) {
        const std::string sentinel = "+\\get_info\n";
        std::string a = answerOf(daemon->port(), bytes, sentinel, "get_info:");
        std::string b = answerOf(hamlib.port(), bytes, sentinel, "get_info:");
        controlFree(*daemon);
        return mask ? std::pair{masked(a), masked(b)} : std::pair{a, b};
    }

    hamlib_peer::Daemon hamlib{"rotctld"};
};

TEST_F(RotctldComparison, EveryCommandInEveryFormAnswersAsHamlibsDaemon) {
    const std::vector<Command> commands = {
        {"", "P 120 45", "\\set_pos 120 45"},
        {"", "P 120.000000 45.000000", ""},
        {"", "p", "\\get_pos", true},
        {"", "S", "\\stop"},
        {"", "K", "\\park"},
        {"", "", "\\dump_state", true},
        {"", "P 120 95", ""},
        {"", "P abc 10", ""},
    };
    int compared = 0;
    for (const Command &c : commands) {
        for (const std::string &form : formsOf(c)) {
            const auto [ours, theirs] = both(c.setup + form + "\n", c.mask);
            EXPECT_EQ(ours, theirs) << form;
            ++compared;
        }
    }
    EXPECT_GT(compared, 40);
}

TEST_F(RotctldComparison, LinesOfSeveralCommandsCrEndsUnknownCommandsAndQuit) {
    const std::vector<std::string> lines = {
        "P 120 45 p\n", "p p\n",       "p\r",      "P 10 10\rp\r", "p\r\n", "+P 120 45 ;p\n",
        "\\foo\n",      "\\chk_vfo\n", "\\quit\n", "q\n",          "Q\n",   "\n",
    };
    for (const std::string &line : lines) {
        const auto [ours, theirs] = both(line, true);
        EXPECT_EQ(ours, theirs) << line;
    }
    // The intended difference: a number with a decimal comma is refused, not read as 10.
    EXPECT_EQ(both("P 10,5 3\n", false),
              (std::pair<std::string, std::string>{"RPRT -1\n", "RPRT 0\n"}));
}

}  // namespace
}  // namespace gstation::daemons
