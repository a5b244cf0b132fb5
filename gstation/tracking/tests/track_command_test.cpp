// gstation track as the operator runs it: a simulated pass end to end, Ctrl-C mid-pass, the
// station file and the options that override it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peer_chain.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using hamlib_peer::eventually;
using hamlib_peer::fileText;

// gstation in a folder of its own, with its output in files there.
class Gstation {
  public:
    explicit Gstation(const std::vector<std::string> &args,
                      const std::vector<std::string> &env = {}) {
        char pattern[] = "/tmp/gstation-track-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::vector<std::string> all{GSTATION_PROGRAM, "track"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = env;
        for (char **e = environ; *e; ++e)
            environment.emplace_back(*e);
        std::vector<char *> envp;
        for (std::string &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Gstation() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }
    // The exit status, or -1 when it did not end in time (it is then killed).
    int wait(std::chrono::milliseconds timeout = 90s) {
        int status = 0;
        if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) {
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void signal(int number) { kill(pid_, number); }
    std::string out() const { return fileText(dir_ / "out"); }
    std::string err() const { return fileText(dir_ / "err"); }
    const fs::path &dir() const { return dir_; }

  private:
    fs::path dir_;
    pid_t pid_ = -1;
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
    fs::path log = fs::temp_directory_path() / ("track-log-" + std::to_string(getpid()));
    Gstation run({"--simulate", "--speed", "100", "--log", log.string()});
    ASSERT_EQ(run.wait(), 0) << run.err();
    std::string out = run.out();
    EXPECT_TRUE(has(out, "Simulating ISS (ZARYA) from 2018-01-21 23:47:33")) << out;
    EXPECT_TRUE(has(out, "Pass 1: AOS 2018-01-21 23:48:33")) << out;
    EXPECT_TRUE(has(out, "AOS of pass 1: ")) << out;
    EXPECT_TRUE(has(out, "Ended: 1 pass tracked")) << out;
    EXPECT_TRUE(has(out, "device errors: none")) << out;

    std::vector<nlohmann::json> lines = logLines(log);
    fs::remove(log);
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
    fs::path log = fs::temp_directory_path() / ("track-ctrl-c-" + std::to_string(getpid()));
    Gstation run({"--simulate", "--speed", "20", "--rotator", "ad", "--log", log.string()});
    ASSERT_TRUE(eventually([&] { return has(run.out(), "AOS of pass 1"); }, 60s)) << run.err();
    run.signal(SIGINT);
    ASSERT_EQ(run.wait(30s), 0) << run.err();
    EXPECT_TRUE(has(run.out(), "Ended: interrupted")) << run.out();
    EXPECT_TRUE(has(run.out(), "(not followed to LOS)")) << run.out();
    // Every step up to the end is in the log, whole.
    std::vector<nlohmann::json> lines = logLines(log);
    fs::remove(log);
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
                                "\" track --simulate --speed 20 --rotator ad --log " +
                                log.string() + " 2>" + err.string() +
                                " | head -1 >/dev/null; exit ${PIPESTATUS[0]}'";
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
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("track-config-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "gstation");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string &text) {
        fs::path file = dir_ / "gstation" / "station.toml";
        std::ofstream(file) << text;
        return file;
    }
    fs::path dir_;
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

TEST(TrackCommand, WithoutASatelliteOutsideSimulationItSaysWhatIsMissing) {
    Gstation run({}, {"XDG_CONFIG_HOME=/nonexistent"});
    EXPECT_EQ(run.wait(), 2);  // a usage error
    EXPECT_TRUE(has(run.err(), "--sat is required")) << run.err();
    Gstation many({"--sat", "NOAA"}, {"XDG_CONFIG_HOME=/nonexistent"});
    EXPECT_EQ(many.wait(), 2);
    EXPECT_TRUE(has(many.err(), "'NOAA' matches 3")) << many.err();
}

}  // namespace
