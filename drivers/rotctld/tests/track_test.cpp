// gstation track through this driver: a simulated pass with --rotator rotor, the rotor being
// Hamlib's dummy rotator behind rotctld.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "daemons.h"
#include "test_support.h"

namespace rotctld {
namespace {

using namespace std::chrono_literals;

// Runs the program with the driver on the loader's path and the daemon's address set; the
// exit status, or -1. Bounded: killed after 180 s.
int RunTrack(uint16_t port, const std::string &log, const char *interval = nullptr) {
    const test_support::TemporaryFolder folder("rotctld-track");
    test_support::ChildProcess track;
    std::vector<std::string> args{
        GSTATION_PROGRAM,      "track", "--simulate", "rig",   "--rotator",
        "rotor,ellimits=0:90", "--sat", "NOAA 19",    "--log", log};
    if (interval) args.insert(args.end(), {"--interval", interval});
    const bool started = track.start(args, folder / "out", folder / "err",
                                     {std::string("LD_LIBRARY_PATH=") + ROTCTLD_DRIVER_DIR,
                                      "ROTOR_ROTCTLD=127.0.0.1:" + std::to_string(port)});
    if (!started) return -1;
    const int status = track.wait(180s);
    return status >= 128 ? -1 : status;  // ended by a signal: not a result
}

// The dummy's position through its own protocol, in whole degrees.
std::pair<long, long> DaemonPosition(uint16_t port) {
    const std::string command =
        "printf 'p\\n' | timeout 5 socat -t 1 - TCP:127.0.0.1:" + std::to_string(port) +
        " 2>/dev/null";
    const test_support::CommandRun run = test_support::runCommand(command);
    double azimuth = NAN, elevation = NAN;
    if (std::sscanf(run.output.c_str(), "%lf %lf", &azimuth, &elevation) != 2)
        azimuth = elevation = NAN;
    return {std::lround(azimuth), std::lround(elevation)};
}

TEST(RotctldTrackTest, ASimulatedPassDrivesTheDummyRotatorThroughTheDriver) {
    if (!testing::HaveRotctld() || std::system("command -v socat >/dev/null") != 0) {
        GTEST_SKIP() << "rotctld or socat (Debian libhamlib-utils, socat) is missing";
    }
    testing::Rotctld daemon(testing::FreeLoopbackPort());
    ASSERT_TRUE(daemon.Start());
    // One name a process: several builds may run their tests at once on one machine.
    const std::string log =
        ::testing::TempDir() + "rotctld-track-" + std::to_string(getpid()) + ".json";
    ASSERT_EQ(RunTrack(daemon.port(), log), 0);

    // The last step's read-back came from the daemon through the driver.
    std::ifstream file(log);
    std::string line, last;
    int pointed = 0, faulted = 0;
    while (std::getline(file, line)) {
        if (line.find("\"pointed\":true") != std::string::npos) ++pointed;
        if (line.find("\"pointing_fault\":{") != std::string::npos) ++faulted;
        last = line;
    }
    std::remove(log.c_str());
    ASSERT_FALSE(last.empty());
    const nlohmann::json step = nlohmann::json::parse(last);
    ASSERT_TRUE(step.contains("read_back") && step["read_back"].is_object()) << last;
    const long readAzimuth = std::lround(step["read_back"]["azimuth"].get<double>());
    const long readElevation = std::lround(step["read_back"]["elevation"].get<double>());
    EXPECT_GT(pointed, 10);
    EXPECT_NE(std::make_pair(readAzimuth, readElevation), std::make_pair(0L, 0L))
        << "the dummy never moved";

    // The dummy turns 6 degrees a second of wall time, slower than a simulated pass: the
    // antenna lags the commands, and that shows as a pointing fault, not as "rotator ok".
    EXPECT_GT(faulted, 0) << "the lagging dummy was never reported";
    EXPECT_NE(last.find("pointing fault: "), std::string::npos) << last;

    // The run ended with stop: the dummy holds where the stop's read found it, a few
    // degrees on from the last logged step's (a step's exchanges take a while of wall time).
    std::this_thread::sleep_for(1500ms);
    const auto [azimuth, elevation] = DaemonPosition(daemon.port());
    EXPECT_LE(std::abs(azimuth - readAzimuth), 4) << last;
    EXPECT_LE(std::abs(elevation - readElevation), 4) << last;
    const auto [later, laterElevation] = DaemonPosition(daemon.port());
    EXPECT_EQ(later, azimuth) << "the dummy still turns after the stop";
    EXPECT_EQ(laterElevation, elevation);
}

// A daemon that reports az -99999 / el 99999, or a number beyond any angle: a read-back
// outside the rotator's range is a device fault, shown, never taken as a position, and the
// one the driver refuses is not dropped silently.
TEST(RotctldTrackTest, AReadBackOutsideTheRangeIsAFaultShownOnEveryStep) {
    for (const char *azimuth : {"-99999", "1e9"}) {
        SCOPED_TRACE(azimuth);
        testing::FakeDaemon daemon(
            [azimuth](const std::string &line) -> std::optional<std::string> {
                if (line.rfind("+p", 0) == 0)
                    return "get_pos:\nAzimuth: " + std::string(azimuth) +
                           "\nElevation: 99999\nRPRT 0\n";
                if (line.rfind("+P", 0) == 0) return "set_pos: " + line.substr(3) + "\nRPRT 0\n";
                return std::string("stop:\nRPRT 0\n");
            });
        ASSERT_TRUE(daemon.started());
        const std::string log =
            ::testing::TempDir() + "rotctld-wild-" + std::to_string(getpid()) + ".json";
        ASSERT_EQ(RunTrack(daemon.port(), log, "60"), 0);
        std::ifstream file(log);
        std::string line;
        int steps = 0, shown = 0;
        while (std::getline(file, line)) {
            const nlohmann::json step = nlohmann::json::parse(line);
            if (step["phase"] != "tracking") continue;
            ++steps;
            EXPECT_TRUE(step["read_back"].is_null()) << line;
            EXPECT_TRUE(step["pointing_error"].is_null()) << line;
            const nlohmann::json &rotator = step["devices"][0];
            if (rotator["state"] == "failing" &&
                rotator.value("message", "").find("read-back") != std::string::npos) {
                ++shown;
            }
        }
        std::remove(log.c_str());
        EXPECT_GT(steps, 3);
        EXPECT_EQ(shown, steps);
    }
}

}  // namespace
}  // namespace rotctld
