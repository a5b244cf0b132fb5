// The daemons against Hamlib's own network clients (rotctl -m 2, rigctl -m 2; Debian
// libhamlib-utils), with the simulated station and the transceiver emulators behind them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemons/rigctld_daemon.h"
#include "daemons/rotator_service.h"
#include "daemons/rotctld_daemon.h"
#include "daemons/tests/daemon_fixtures.h"
#include "daemons/tests/simulated_rotctld.h"
#include "devices/clock.h"
#include "devices/device_config.h"
#include "devices/simulated_station.h"
#include "test_support.h"

namespace gstation::daemons {
namespace {

using namespace std::chrono_literals;
using testing::ClientRun;
using testing::haveProgram;
using testing::LineClient;
using testing::linesOf;
using testing::RunningDaemon;
using testing::runProgram;
using Lines = std::vector<std::string>;

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test's body;
// inside a helper it would leave only the helper.
#define SKIP_WITHOUT(program)                                              \
    if (!haveProgram(program)) {                                           \
        GTEST_SKIP() << program << " (Debian libhamlib-utils) is missing"; \
    }

// Each call is a separate process with its own connection, so control of the device taken by one
// call does not last beyond that client's connection.
ClientRun rotctl(const std::string &address, const Lines &commands) {
    Lines arguments{"rotctl", "-m", "2", "-r", address};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    return runProgram(arguments);
}

// The commands run in order on one connection: {"F", "14074000", "f"} sets the frequency and then
// reads it, which makes the value read the last line of output.
ClientRun rigctl(const std::string &address, const Lines &commands) {
    Lines arguments{"rigctl", "-m", "2", "-r", address};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    return runProgram(arguments);
}

// Connections that do nothing, and one that sends garbage and an over-long line.
void pester(uint16_t port, std::vector<std::unique_ptr<LineClient>> &idle) {
    // The caller owns these clients, so they stay connected after this function returns, while the
    // test asks its questions.
    for (int i = 0; i < 100; ++i)
        idle.push_back(std::make_unique<LineClient>(port));
    LineClient noisy(port);
    std::string garbage;
    // 131 is odd, so the products run through all 256 byte values before repeating: 0, 131, 6, 137
    // and so on. The 4096 bytes hold each value 16 times, newlines included, so the garbage
    // reaches the daemon as several lines.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 131) % 256);
    noisy.send(garbage + "\n" + std::string(5000, 'P') + "\n");
    // The client is destroyed on return, so the daemon sees the connection end in the middle of a
    // line.
    noisy.send("P 1");  // and a half line
}

// ---- rotctld -------------------------------------------------------------------------------

// The A/D interface on the simulated station behind our rotctld.
class RotctldClientTest : public ::testing::Test, protected testing::SimulatedRotctld {
  protected:
    void SetUp() override { ASSERT_EQ(start(), ""); }

    // How near an A/D move ends to its target: half a count of rounding to the target's
    // count, and one more count that a motor may coast past it once its line is off (how much
    // of the coast shows depends on when the next port access comes, so on the load); and the
    // hundredth of a degree that rotctl rounds to.
    double arrival() const { return 1.5 * device->resolution() + 0.01; }

    // Reads with rotctl until the position is within arrival() of the target; bounded: 60 s.
    bool arrives(double azimuth, double elevation) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const Lines at = linesOf(rotctl(daemon->address(), {"p"}).output);
            if (at.size() == 2 && std::fabs(std::stod(at[0]) - azimuth) <= arrival() &&
                std::fabs(std::stod(at[1]) - elevation) <= arrival()) {
                return true;
            }
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
};

TEST_F(RotctldClientTest, RotctlSetsAPositionAndReadsItBackUntilTheRotatorArrives) {
    SKIP_WITHOUT("rotctl");
    EXPECT_EQ(rotctl(daemon->address(), {"P", "120", "45"}).status, 0);
    EXPECT_TRUE(arrives(120, 45));
    const std::optional<Pointing> antenna = station->antenna();
    ASSERT_TRUE(antenna);
    EXPECT_NEAR(antenna->azimuth, 480, arrival()) << "120 reached past north";
    EXPECT_NEAR(antenna->elevation, 45, arrival());
}

TEST_F(RotctldClientTest, StopHoldsTheAntennaWhereItIs) {
    SKIP_WITHOUT("rotctl");
    EXPECT_EQ(rotctl(daemon->address(), {"P", "300", "80"}).status, 0);
    // Stopped once it moves, not after a time of the wall: the 75 degrees left to go take
    // 25 simulated seconds (more than a second here), however late this thread ran.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (station->antenna()->elevation < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(rotctl(daemon->address(), {"S"}).status, 0);
    EXPECT_EQ(station->controlPortValue(), 0) << "the direction lines are off";
    const std::optional<Pointing> stopped = station->antenna();
    std::this_thread::sleep_for(1s);  // 20 simulated seconds
    const std::optional<Pointing> later = station->antenna();
    ASSERT_TRUE(stopped && later);
    EXPECT_EQ(later->azimuth, stopped->azimuth);
    EXPECT_EQ(later->elevation, stopped->elevation);
    EXPECT_LT(stopped->elevation, 80);
}

TEST_F(RotctldClientTest, APositionOutsideTheLimitsIsAnError) {
    SKIP_WITHOUT("rotctl");
    EXPECT_NE(rotctl(daemon->address(), {"P", "120", "95"}).status, 0);
    LineClient raw(daemon->port());  // past the client's own check of \dump_state's limits
    EXPECT_EQ(raw.ask("P 120 95"), Lines{"RPRT -1"});
    // The extended form echoes the command with its arguments before the result, hence two lines.
    // 600 is above the range's upper end of 540.
    EXPECT_EQ(raw.ask("+P 600 10", 2), (Lines{"set_pos: 600 10", "RPRT -1"}));
    // Below the range offered to clients, and refused although -10 + 360 = 350 would be reachable.
    EXPECT_EQ(raw.ask("P -10 10"), Lines{"RPRT -1"});
    EXPECT_EQ(raw.ask("P north 10"), Lines{"RPRT -1"});
    const std::optional<Pointing> antenna = station->antenna();
    ASSERT_TRUE(antenna);
    // 360 is north, the middle of the 180 to 540 range, where the simulated antenna starts.
    EXPECT_NEAR(antenna->azimuth, 360, 1) << "nothing moved";
}

TEST_F(RotctldClientTest, ASecondClientReadsWhileTheFirstHoldsControl) {
    SKIP_WITHOUT("rotctl");
    LineClient holder(daemon->port());
    // Control comes with the first accepted set and lasts as long as the connection, not just for
    // the one command.
    EXPECT_EQ(holder.ask("P 10 10"), Lines{"RPRT 0"});
    EXPECT_EQ(linesOf(rotctl(daemon->address(), {"p"}).output).size(), 2u);
    // The status alone shows the refusal here; the raw client below checks the exact code.
    EXPECT_NE(rotctl(daemon->address(), {"P", "20", "20"}).status, 0);
    LineClient other(daemon->port());
    // A stop changes the device as a set does, so it too is refused to a connection without
    // control.
    EXPECT_EQ(other.ask("S"), Lines{"RPRT -9"});
    holder.closeNow();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The daemon notices the closed connection on its own thread, some time after closeNow()
    // returns. Without this wait the stop below could arrive first and be refused.
    while (daemon->dispatcher().controlHolder() != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(rotctl(daemon->address(), {"S"}).status, 0) << "control freed with the holder";
}

TEST_F(RotctldClientTest, GarbageLongLinesAndIdleConnectionsLeaveItAnswering) {
    SKIP_WITHOUT("rotctl");
    // Must live to the end of the test: destroying the vector would close the connections the
    // daemon is meant to cope with.
    std::vector<std::unique_ptr<LineClient>> idle;
    pester(daemon->port(), idle);
    EXPECT_EQ(linesOf(rotctl(daemon->address(), {"p"}).output).size(), 2u);
    EXPECT_EQ(linesOf(rotctl(daemon->address(), {"_"}).output).front(), "gstation ad rotator");
}

// ---- rigctld -------------------------------------------------------------------------------

struct Family {
    // One set of parameters for the transceiver tests. The name becomes part of the test's name,
    // and hasSplit selects which answers to the split commands are expected.
    const char *name;
    int16_t code;  // librig's family number
    bool hasSplit;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would print the raw bytes of the struct.
void PrintTo(const Family &f, std::ostream *out) {
    *out << f.name;
}

class RigctldClientTest : public ::testing::TestWithParam<Family> {
  protected:
    void SetUp() override {
        RigConfig config;
        config.family = GetParam().code;
        std::string why;
        // Here the rotator is the part left out, the reverse of RotctldClientTest.
        station = SimulatedStation::create(clock, std::nullopt, config, why);
        ASSERT_TRUE(station) << why;
        transceiver = openTransceiver(*station->rigConfig(), why);
        ASSERT_TRUE(transceiver) << why;
        rig = std::make_unique<RigService>(*transceiver);
        daemon = std::make_unique<RunningDaemon>(
            rigctldCommands(),
            [this](const hamlib::CommandEntry &s, const hamlib::Request &r) {
                // Runs on the daemon's thread. There is no TearDown: members are destroyed in
                // reverse order, so the daemon is stopped and joined before rig, transceiver and
                // station go.
                return rig->run(s, r);
            },
            true);
    }

    std::string last(const ClientRun &run) {
        const Lines lines = linesOf(run.output);
        // Empty output gives "", so a client that failed shows up as an unequal value and not as
        // an access to a missing line.
        return lines.empty() ? "" : lines.back();
    }

    SystemClock clock;
    std::unique_ptr<SimulatedStation> station;
    std::unique_ptr<Transceiver> transceiver;
    std::unique_ptr<RigService> rig;
    std::unique_ptr<RunningDaemon> daemon;
};

TEST_P(RigctldClientTest, RigctlSetsAndReadsBothVfosAsTheEmulatorHoldsThem) {
    SKIP_WITHOUT("rigctl");
    EXPECT_EQ(last(rigctl(daemon->address(), {"V", "VFOA", "F", "145800000", "f"})), "145800000");
    EXPECT_EQ(last(rigctl(daemon->address(), {"V", "VFOB", "F", "435100000", "f"})), "435100000");
    // The emulator is asked directly, so a daemon that merely repeated what was set would not
    // pass. VFOA is the downlink and VFOB the uplink.
    EXPECT_EQ(station->transceiverFrequency(Vfo::Downlink), 145800000);
    EXPECT_EQ(station->transceiverFrequency(Vfo::Uplink), 435100000);
    // Read after VFOB was set, this shows that the second set left VFOA's frequency alone.
    EXPECT_EQ(last(rigctl(daemon->address(), {"V", "VFOA", "f"})), "145800000");
}

TEST_P(RigctldClientTest, SplitAndTheSplitFrequency) {
    SKIP_WITHOUT("rigctl");
    // The split frequency goes to the uplink VFO in both families, including the one that cannot
    // switch split on.
    EXPECT_EQ(last(rigctl(daemon->address(), {"I", "435200000", "i"})), "435200000");
    EXPECT_EQ(station->transceiverFrequency(Vfo::Uplink), 435200000);
    LineClient raw(daemon->port());
    if (GetParam().hasSplit) {
        EXPECT_EQ(rigctl(daemon->address(), {"S", "1", "VFOB"}).status, 0);
        // A successful plain read has no RPRT line, so both values are asked for by count.
        EXPECT_EQ(raw.ask("s", 2), (Lines{"1", "VFOB"}));
    } else {
        EXPECT_EQ(raw.ask("S 1 VFOB"), Lines{"RPRT -11"}) << "not available, never a success";
        EXPECT_EQ(raw.ask("s"), Lines{"RPRT -11"});
    }
}

TEST_P(RigctldClientTest, AnUnsupportedCommandIsNotAvailable) {
    SKIP_WITHOUT("rigctl");
    const ClientRun level = rigctl(daemon->address(), {"L", "RFPOWER", "0.5"});
    EXPECT_NE(level.output.find("not available"), std::string::npos) << level.output;
    LineClient raw(daemon->port());
    EXPECT_EQ(raw.ask("L RFPOWER 0.5"), Lines{"RPRT -11"});
    EXPECT_EQ(raw.ask("+\\set_ptt 1", 2), (Lines{"set_ptt: 1", "RPRT -11"}));
}

TEST_P(RigctldClientTest, ASilentTransceiverIsATimeOutAndNoCachedFrequency) {
    LineClient raw(daemon->port());
    // This leaves a frequency the daemon could wrongly offer from memory once the transceiver
    // falls silent. The test uses only a raw connection, so it needs no rigctl.
    EXPECT_EQ(raw.ask("F 145900000"), Lines{"RPRT 0"});
    station->setTransceiverSilent(true);
    EXPECT_EQ(raw.ask("f"), Lines{"RPRT -5"});
    station->setTransceiverSilent(false);
    // The same connection works again: a time-out ends neither the connection nor the service.
    EXPECT_EQ(raw.ask("f"), Lines{"145900000"});
}

TEST_P(RigctldClientTest, ASecondClientReadsWhileTheFirstHoldsControl) {
    SKIP_WITHOUT("rigctl");
    LineClient holder(daemon->port());
    EXPECT_EQ(holder.ask("F 144000000"), Lines{"RPRT 0"});
    EXPECT_EQ(last(rigctl(daemon->address(), {"f"})), "144000000");
    const ClientRun refused = rigctl(daemon->address(), {"F", "145000000"});
    EXPECT_NE(refused.output.find("rejected"), std::string::npos) << refused.output;
    // The refusal must also leave the device alone, so the emulator still holds the first client's
    // frequency.
    EXPECT_EQ(station->transceiverFrequency(Vfo::Downlink), 144000000);
}

TEST_P(RigctldClientTest, GarbageLongLinesAndIdleConnectionsLeaveItAnswering) {
    SKIP_WITHOUT("rigctl");
    std::vector<std::unique_ptr<LineClient>> idle;
    pester(daemon->port(), idle);
    // A set followed by a read shows that control is still to be had as well, not only that reads
    // are answered.
    EXPECT_EQ(last(rigctl(daemon->address(), {"F", "28000000", "f"})), "28000000");
}

// The last argument names each instance after its family, as in
// Families/RigctldClientTest.SplitAndTheSplitFrequency/framed. GoogleTest needs such names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Families, RigctldClientTest,
                         ::testing::Values(Family{"framed", 1, true}, Family{"ascii", 4, false}),
                         [](const auto &p) { return std::string(p.param.name); });

// The ASCII transceiver busy ("?;" to everything) or only echoing: a set is a time-out, never
// "RPRT 0", and the emulator keeps what it held.
class RigctldAnsweringTest : public RigctldClientTest {};

TEST_P(RigctldAnsweringTest, ABusyOrEchoingTransceiverFailsTheSet) {
    using Answering = SimulatedStation::Answering;
    LineClient raw(daemon->port());
    EXPECT_EQ(raw.ask("F 145900000"), Lines{"RPRT 0"});
    for (Answering answering : {Answering::Busy, Answering::Echo}) {
        SCOPED_TRACE(answering == Answering::Busy ? "busy" : "echo");
        station->setTransceiverAnswering(answering);
        EXPECT_EQ(raw.ask("F 145912345"), Lines{"RPRT -5"});
        EXPECT_EQ(raw.ask("M FM 0"), Lines{"RPRT -5"});
        EXPECT_EQ(raw.ask("f"), Lines{"RPRT -5"});
        EXPECT_EQ(station->transceiverFrequency(Vfo::Downlink), 145900000);
        station->setTransceiverAnswering(Answering::Normally);
    }
    EXPECT_EQ(raw.ask("F 145912345"), Lines{"RPRT 0"});
    EXPECT_EQ(station->transceiverFrequency(Vfo::Downlink), 145912345);
}

INSTANTIATE_TEST_SUITE_P(AsciiFamily, RigctldAnsweringTest,
                         ::testing::Values(Family{"ascii", 4, false}),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- The program ---------------------------------------------------------------------------

// The program started as a user starts it, its standard output and error in files.
class StartedProgram {
  public:
    explicit StartedProgram(const Lines &arguments) : folder_("gstation-daemon") {
        Lines all = arguments;
        all.front() = GSTATION_PROGRAM;
        process_.start(all, folder_ / "out", folder_ / "err");
    }

    Lines outputLines() const { return linesOf(process_.output()); }
    std::string errors() const { return process_.errors(); }

    // From "gstation NAME: listening on HOST:PORT (...)": 127.0.0.1:PORT; "" when no such
    // line came (bounded: 30 s).
    std::string address() const {
        std::string line;
        test_support::eventually(
            [&] {
                for (const std::string &l : outputLines())
                    if (l.find("listening on ") != std::string::npos) line = l;
                return !line.empty();
            },
            30s);
        const std::size_t colon = line.rfind(':', line.find(" ("));
        if (line.empty() || colon == std::string::npos) return "";
        return "127.0.0.1:" + std::to_string(std::stoi(line.substr(colon + 1)));
    }

    // Sends the signal and waits for the end (bounded: 60 s): the exit status, or -1.
    int endWith(int signal) {
        process_.signal(signal);
        return process_.wait(60s);
    }

  private:
    test_support::TemporaryFolder folder_;
    test_support::ChildProcess process_;
};

// The rotor behind libazelgate with the example driver (the program runs itself again with
// the driver on the loader's path), ended by SIGTERM.
TEST(RotctldProgramTest, ServesTheSimulatedRotorUntilSigterm) {
    SKIP_WITHOUT("rotctl");
    StartedProgram program(
        {"gstation", "rotctld", "--rotator", "rotor", "--simulate", "--listen", "127.0.0.1:0"});
    const std::string address = program.address();
    ASSERT_FALSE(address.empty());
    EXPECT_EQ(rotctl(address, {"P", "120", "45"}).status, 0);
    EXPECT_EQ(linesOf(rotctl(address, {"p"}).output), (Lines{"120.00", "45.00"}));
    EXPECT_EQ(rotctl(address, {"S"}).status, 0);
    EXPECT_EQ(program.endWith(SIGTERM), 0);
    const Lines said = program.outputLines();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "gstation rotctld: stopped");
}

// The transceiver from the station file, on every address (with the warning that says what
// that exposes), ended by SIGINT.
TEST(RigctldProgramTest, ServesTheStationFilesRigAndWarnsWhenNotOnLoopback) {
    SKIP_WITHOUT("rigctl");
    // Named after the process: several checkouts may run this test on one machine at once.
    const std::string config =
        ::testing::TempDir() + "rigctld-station-" + std::to_string(getpid()) + ".toml";
    {
        std::ofstream file(config);
        file << "[rig]\nport = \"COM1\"\nfamily = \"framed\"\n";
    }
    StartedProgram program(
        {"gstation", "rigctld", "--config", config, "--simulate", "--listen", "0.0.0.0:0"});
    const std::string address = program.address();
    ASSERT_FALSE(address.empty());
    EXPECT_NE(program.errors().find("warning: listening on 0.0.0.0: anyone who reaches"),
              std::string::npos);
    const Lines frequency = linesOf(rigctl(address, {"F", "14074000", "f"}).output);
    ASSERT_FALSE(frequency.empty());
    EXPECT_EQ(frequency.back(), "14074000");
    EXPECT_EQ(program.endWith(SIGINT), 0);
    std::remove(config.c_str());
}

// Both daemons find their device the same way: the option, else the station file's table;
// each way that fails ends the program with a message naming what to give: a usage error
// (status 2) but for the station file without the table.
TEST(DaemonProgramTest, AMissingOrWrongDeviceIsAnErrorNamingWhatToGive) {
    const std::string config =
        ::testing::TempDir() + "daemon-no-devices-" + std::to_string(getpid()) + ".toml";
    // A station file without any device table. The temporary stream is closed at the end of the
    // statement, so the file is complete before the programs read it.
    std::ofstream(config) << "[station]\nlatitude = 52\nlongitude = 4.5\n";
    // The cases that start with env set XDG_CONFIG_HOME to a directory that does not exist, so
    // that a station file of the user running the tests cannot supply the device.
    const struct {
        Lines arguments;
        std::string message;
        int status;
    } cases[] = {
        {{"rigctld", "--rig", "bogus"}, "--rig bogus: ", 2},
        {{"rotctld", "--rotator", "bogus"}, "--rotator bogus: ", 2},
        {{"rigctld", "--config", config}, config + ": no [rig] table, and no --rig", 1},
        {{"rotctld", "--config", config}, config + ": no [rotator] table, and no --rotator", 1},
        {{"env", "XDG_CONFIG_HOME=/nonexistent", GSTATION_PROGRAM, "rigctld"},
         "--rig PORT,family=... or --config FILE with a [rig] table needed",
         2},
        {{"env", "XDG_CONFIG_HOME=/nonexistent", GSTATION_PROGRAM, "rotctld"},
         "--rotator KIND:... or --config FILE with a [rotator] table needed",
         2},
    };
    for (const auto &c : cases) {
        Lines arguments = c.arguments;
        // The env cases already carry the program's path after their variable; for the others it
        // is put in front.
        if (arguments.front() != "env") arguments.insert(arguments.begin(), GSTATION_PROGRAM);
        const ClientRun run = runProgram(arguments);
        // A case that wrongly started serving would be ended by runProgram's limit and fail here,
        // not hang the test.
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
    std::remove(config.c_str());
}

}  // namespace
}  // namespace gstation::daemons
