// gstation track as the operator runs it: a simulated pass end to end, Ctrl-C mid-pass, the
// station file and the options that override it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ascii_transceiver.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test_support::eventually;

// gstation in a folder of its own, with its output in files there.
class Gstation {
  public:
    explicit Gstation(const std::vector<std::string> &args,
                      const std::vector<std::string> &env = {})
        : dir_("gstation-track") {
        std::vector<std::string> all{GSTATION_PROGRAM, "track"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<std::string> environment = env;
        environment.emplace_back("XDG_CACHE_HOME=/nonexistent/gstation-cache");  // no downloads
        process_.start(all, dir_ / "out", dir_ / "err", environment);
    }
    // The exit status, or -1 when it did not end in time (it is then killed).
    int wait(std::chrono::milliseconds timeout = 90s) { return process_.wait(timeout); }
    void signal(int number) { process_.signal(number); }
    std::string out() const { return process_.output(); }
    std::string err() const { return process_.errors(); }
    const fs::path &dir() const { return dir_.path(); }

  private:
    test_support::TemporaryFolder dir_;
    test_support::ChildProcess process_;
};

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::vector<nlohmann::json> logLines(const fs::path &file) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));  // throws on a cut line
    return lines;
}

TEST(TrackCommand, SimulatesTheHighestPassOfTheDayAndEndsByItself) {
    const test_support::TemporaryFolder folder("track-log");
    const fs::path log = folder / "log";
    Gstation run({"--simulate", "--speed", "100", "--log", log.string()});
    ASSERT_EQ(run.wait(), 0) << run.err();
    std::string out = run.out();
    EXPECT_TRUE(has(out, "Simulating ISS (ZARYA) from 2018-01-21 23:47:33")) << out;
    EXPECT_TRUE(has(out, "Pass 1: AOS 2018-01-21 23:48:33")) << out;
    EXPECT_TRUE(has(out, "AOS of pass 1: ")) << out;
    EXPECT_TRUE(has(out, "Ended: 1 pass tracked")) << out;
    EXPECT_TRUE(has(out, "device errors: none")) << out;
    // The simulated rotor runs the program again with its driver: the notes of the first run
    // are not printed a second time.
    const std::string err = run.err();
    const std::string note = "using the built-in element sets";
    EXPECT_TRUE(has(err, note)) << err;
    EXPECT_EQ(err.find(note), err.rfind(note)) << err;

    std::vector<nlohmann::json> lines = logLines(log);
    ASSERT_GT(lines.size(), 5u);
    int tracking = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) {
            EXPECT_GT(lines[i]["unix_time"].get<double>(), lines[i - 1]["unix_time"].get<double>());
        }
        if (lines[i]["phase"] == "tracking") {
            ++tracking;
            EXPECT_TRUE(lines[i]["downlink_sent_hz"].is_number());
            EXPECT_TRUE(lines[i]["commanded"].is_object());
        }
    }
    EXPECT_GT(tracking, 2);
}

TEST(TrackCommand, CtrlCMidPassEndsCleanlyWithStatusZero) {
    const test_support::TemporaryFolder folder("track-ctrl-c");
    const fs::path log = folder / "log";
    Gstation run({"--simulate", "--speed", "20", "--log", log.string()});
    ASSERT_TRUE(eventually([&] { return has(run.out(), "AOS of pass 1"); }, 60s)) << run.err();
    run.signal(SIGINT);
    ASSERT_EQ(run.wait(30s), 0) << run.err();
    EXPECT_TRUE(has(run.out(), "Ended: interrupted")) << run.out();
    EXPECT_TRUE(has(run.out(), "(not followed to LOS)")) << run.out();
    // Every step up to the end is in the log, whole.
    std::vector<nlohmann::json> lines = logLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["phase"], "tracking");
}

TEST(TrackCommand, SigtermEndsCleanlyToo) {
    Gstation run({"--simulate", "--speed", "20"});
    ASSERT_TRUE(eventually([&] { return has(run.out(), "Pass 1"); }, 60s)) << run.err();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(30s), 0) << run.err();
    EXPECT_TRUE(has(run.out(), "Ended: interrupted")) << run.out();
}

// `track | head -1`: the output closes after the first line. That is handled as SIGTERM is
// (the devices stopped, the log whole), not death by SIGPIPE.
TEST(TrackCommand, AClosedOutputStopsTheTrackingAsSigtermDoes) {
    fs::path log = fs::temp_directory_path() / ("track-pipe-" + std::to_string(getpid()));
    fs::path err = log.string() + ".err";
    const std::string command = "bash -c '\"" + std::string(GSTATION_PROGRAM) +
                                "\" track --simulate --speed 20 --log " + log.string() + " 2>" +
                                err.string() + " | head -1 >/dev/null; exit ${PIPESTATUS[0]}'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "141 is death by SIGPIPE";
    std::ifstream errors(err);
    std::string text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(has(text, "cannot write the output")) << text;
    std::vector<nlohmann::json> lines = logLines(log);  // every line whole
    fs::remove(log);
    fs::remove(err);
    EXPECT_FALSE(lines.empty());
}

class TrackStationFile : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir_ / "gstation"); }
    fs::path write(const std::string &text) {
        fs::path file = dir_ / "gstation" / "station.toml";
        std::ofstream(file) << text;
        return file;
    }
    test_support::TemporaryFolder folder_{"track-config"};
    const fs::path dir_ = folder_.path();
};

constexpr const char *kFile =
    "[station]\nlatitude = 48.5\nlongitude = -3.25\nheight = 40\n"
    "[track]\nsatellite = \"AO-91\"\ndownlink = 145.96\n";

TEST_F(TrackStationFile, IsReadFromTheConfigFolderAndOverriddenByOptions) {
    write(kFile);
    const std::string xdg = "XDG_CONFIG_HOME=" + dir_.string();
    {
        Gstation run({"--simulate", "--speed", "300"}, {xdg});
        ASSERT_EQ(run.wait(), 0) << run.err();
        EXPECT_TRUE(has(run.out(), "Tracking FOX-1B (AO-91) from 48.500° N, 3.250° W, 40 m"))
            << run.out();
        EXPECT_TRUE(has(run.out(), "downlink 145.9")) << run.out();
        EXPECT_FALSE(has(run.out(), "uplink 4")) << "no uplink in the file";
    }
    Gstation run(
        {"--simulate", "--speed", "300", "--sat", "ISS", "--station", "10,20", "--downlink", "435"},
        {xdg});
    ASSERT_EQ(run.wait(), 0) << run.err();
    EXPECT_TRUE(has(run.out(), "Tracking ISS (ZARYA) from 10.000° N, 20.000° E")) << run.out();
    EXPECT_TRUE(has(run.out(), "downlink 43")) << run.out();
}

TEST_F(TrackStationFile, AWrongKeyOrValueIsAnErrorNamingFileLineAndKey) {
    fs::path file = write("[rig]\nfamily = \"ascii\"\nsped = 9600\n");
    Gstation run({"--simulate", "--config", file.string()});
    EXPECT_EQ(run.wait(), 1);
    EXPECT_TRUE(has(run.err(), file.string() + ":3: [rig] sped: unknown key")) << run.err();

    write("[track]\nmin_elevation = 95\n");
    Gstation bad({"--simulate"}, {"XDG_CONFIG_HOME=" + dir_.string()});
    EXPECT_EQ(bad.wait(), 1);
    EXPECT_TRUE(has(bad.err(), "station.toml:2: [track] min_elevation: 95 is outside 0 to 90"))
        << bad.err();
}

TEST_F(TrackStationFile, ElementErrorsOfItsFilesArePrintedAsEverySubcommandPrintsThem) {
    // The station file's element file: one good set and more malformed ones than are shown,
    // one with a name that would drive the terminal.
    std::ofstream sets(dir_ / "gstation" / "sets.tle");
    sets << "FLOCK 2P-1\n"
            "1 41617U 16040U   18020.92263222  .00002489  00000-0  10617-3 0  9990\n"
            "2 41617  97.4368  87.1954 0011425  46.9108 313.3084 15.23813118 87812\n";
    for (int i = 0; i < 30; ++i)
        sets << (i == 0 ? "BAD\x1b[2J " : "BAD ") << i << "\n1 nonsense\n2 nonsense\n";
    sets.close();
    write("[elements]\nfiles = [\"sets.tle\"]\n");
    Gstation run({"--sat", "NOSUCH"}, {"XDG_CONFIG_HOME=" + dir_.string()});
    EXPECT_EQ(run.wait(), 1);  // the satellite matches nothing
    const std::string err = run.err();
    EXPECT_TRUE(has(err, "more error(s) not shown")) << err;
    EXPECT_TRUE(has(err, "skipped 30 malformed element set(s)")) << err;
    EXPECT_FALSE(has(err, "\x1b")) << "raw escape bytes reached the terminal";
}

// One device simulated, the other real: the simulated rotator (the example driver's rotor)
// beside a transceiver emulator on a pseudo-terminal, which receives every frequency.
TEST(TrackCommand, ASimulatedRotatorBesideARealTransceiverOnAPty) {
    rigsim::AsciiTransceiver radio;
    ASSERT_FALSE(radio.SlavePath().empty());
    const test_support::TemporaryFolder folder("track-sim-rotator");
    const fs::path log = folder / "log";
    Gstation run({"--simulate", "rotator", "--speed", "300", "--rig",
                  radio.SlavePath() + ",family=ascii", "--log", log.string()});
    ASSERT_EQ(run.wait(), 0) << run.err();
    std::vector<nlohmann::json> lines = logLines(log);
    ASSERT_FALSE(lines.empty());
    const nlohmann::json &end = lines.back();
    ASSERT_TRUE(end["downlink_sent_hz"].is_number() && end["uplink_sent_hz"].is_number())
        << end.dump();
    EXPECT_EQ(radio.FrequencyHz('A'), end["downlink_sent_hz"].get<double>());
    EXPECT_EQ(radio.FrequencyHz('B'), end["uplink_sent_hz"].get<double>());
    EXPECT_GT(radio.Commands().size(), 20u);
    EXPECT_TRUE(end["commanded"].is_object()) << "the simulated rotator was driven";
}

TEST(TrackCommand, ADeviceOptionForADeviceSimulatedIsAnError) {
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    const std::vector<Case> cases = {
        {{"--simulate", "--rig", "/dev/pts/9,family=ascii"},
         "--rig names a real rig, but --simulate simulates both devices: give --simulate "
         "rotator"},
        {{"--simulate", "--rotator", "ad"}, "give --simulate rig"},
        {{"--simulate", "rotator", "--rotator", "rotctld"},
         "--rotator names a real rotator, but --simulate rotator simulates it"},
        {{"--simulate", "rig", "--rig", "rigctld"}, "--simulate rig simulates it"},
        {{"--simulate", "radio"}, "--simulate radio: expected rotator, rig or nothing"},
        {{"--simulate", "--tone", "600"}, "--tone must lie between 60 and 260 Hz"},
    };
    for (const Case &c : cases) {
        Gstation run(c.args, {"XDG_CONFIG_HOME=/nonexistent"});
        EXPECT_EQ(run.wait(), 2) << c.args[1];
        EXPECT_TRUE(has(run.err(), c.says)) << run.err();
        EXPECT_FALSE(has(run.out(), "Tracking")) << "nothing ran";
    }
}

TEST(TrackCommand, WithoutASatelliteOutsideSimulationItSaysWhatIsMissing) {
    Gstation run({}, {"XDG_CONFIG_HOME=/nonexistent"});
    EXPECT_EQ(run.wait(), 2);  // a usage error
    EXPECT_TRUE(has(run.err(), "--sat is required")) << run.err();
    Gstation many({"--sat", "NOAA"}, {"XDG_CONFIG_HOME=/nonexistent"});
    EXPECT_EQ(many.wait(), 2);
    EXPECT_TRUE(has(many.err(), "'NOAA' matches 3")) << many.err();
}

// AO-7's linear transponder from the built-in table, the simulated operator's turn and the
// station file's calibration for the rig in use: in the output, the log and the radio.
TEST_F(TrackStationFile, ALinearTransponderFollowsTheSimulatedOperatorWithTheOffsets) {
    write(
        "[[calibration]]\nsatellite = \"AO-7\"\ndownlink = 50\nuplink = -50\n"
        "[[calibration]]\nsatellite = \"AO-07\"\nrig = \"ascii\"\ndownlink = 120\n"
        "uplink = -350\n"
        "[[calibration]]\nsatellite = \"FO-29\"\ndownlink = 999\n");
    const fs::path log = dir_ / "log";
    Gstation run({"--simulate", "--sat", "AO-7", "--transmitter", "Mode B linear", "--speed", "300",
                  "--simulate-turn=-60:1000", "--log", log.string()},
                 {"XDG_CONFIG_HOME=" + dir_.string()});
    ASSERT_EQ(run.wait(), 0) << run.err();
    const std::string out = run.out();
    EXPECT_TRUE(has(out,
                    "Linear transponder: downlink 145.9250-145.9750 MHz, uplink "
                    "432.1250-432.1750 MHz, inverting"))
        << out;
    EXPECT_TRUE(has(out,
                    "Calibration offsets: downlink +120 Hz, uplink -350 Hz (the station "
                    "file's [[calibration]] for AO-07, rig ascii)"))
        << out;
    EXPECT_TRUE(has(out, "operator's turn: point 145.95100 MHz (+1000 Hz)")) << out;
    const std::vector<nlohmann::json> lines = logLines(log);
    ASSERT_FALSE(lines.empty());
    const nlohmann::json &end = lines.back();
    EXPECT_EQ(end["turns"], 1) << end.dump();
    EXPECT_NEAR(end["point"]["downlink_hz"].get<double>(), 145.951e6, 1.0);
    EXPECT_NEAR(end["point"]["uplink_hz"].get<double>(), 432.149e6, 1.0);
    EXPECT_EQ(end["offsets"]["downlink_hz"], 120.0);
    EXPECT_TRUE(end["passband_warning"].is_null());
    EXPECT_EQ(end["passband"]["inverting"], true);
}

TEST(TrackCommand, LinearOptionsThatCannotBeFollowedAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    const std::vector<Case> cases = {
        {{"--simulate", "--transponder", "145.9-145.8,435.8-435.9"}, "--transponder 145.9-145.8"},
        {{"--simulate", "--transponder", "145.9-146.0,435.8-435.95"}, "equally wide"},
        {{"--simulate", "--follow", "uplink"}, "need a linear transponder"},
        {{"--simulate", "--transponder", "145.9-146.0,435.8-435.9", "--follow", "both"},
         "--follow both"},
        {{"--simulate", "--transponder", "145.9-146.0,435.8-435.9", "--coupling", "rig"},
         "--coupling rig"},
        {{"--simulate", "--doppler", "downlink-only"}, "--doppler downlink-only"},
        {{"--simulate", "--transponder", "145.9-146.0,435.8-435.9", "--doppler", "uplink-only"},
         "not a linear transponder"},
        {{"--simulate", "--simulate-turn", "10:100"}, "--simulate-turn needs"},
        {{"--simulate", "--transponder", "145.9-146.0,435.8-435.9", "--simulate-turn", "x"},
         "--simulate-turn x"},
    };
    for (const Case &c : cases) {
        Gstation run(c.args, {"XDG_CONFIG_HOME=/nonexistent"});
        EXPECT_EQ(run.wait(), 2) << c.args[2];
        EXPECT_TRUE(has(run.err(), c.says)) << run.err();
    }
}

}  // namespace
