// Against a real peer that no one here wrote: the ASCII family through Hamlib's rigctlcom
// (a transceiver emulator that forwards to a rig daemon) into Hamlib's dummy rig behind
// rigctld. After part of a pass, rigctl reads the Doppler-corrected frequencies the
// tracking loop left on the dummy's two VFOs.
//
// The chain is the one rig's own peer test starts: rigctld -m 1 with -P RIG (else "IF;" is
// never answered) and -o, the dummy set to USB narrow on both VFOs (its FM default makes
// "IF;" fail), rigctlcom on one end of a pair of joined pseudo-terminals (socat).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "catalogue.h"
#include "devices/device_config.h"
#include "tracker.h"

extern char **environ;

namespace gstation {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC

bool onPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A child process, its output in a file; stopped and reaped when it goes.
class Process {
  public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process() { stop(); }

    bool start(const std::vector<std::string> &args, const fs::path &log) {
        log_ = log;
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        bool ok = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!ok) pid_ = -1;
        return ok;
    }
    int wait(std::chrono::milliseconds timeout) {
        int status = -1;
        bool ended = eventually(
            [&] { return pid_ <= 0 || waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (wait(500ms) == -1 && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    std::string output() const {
        std::ifstream in(log_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    pid_t pid_ = -1;
    fs::path log_;
};

int freeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

bool listening(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

class HamlibTrack : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *tool : {"rigctld", "rigctlcom", "rigctl", "socat"}) {
            if (!onPath(tool)) {
                GTEST_SKIP() << tool << " is not installed (Debian packages libhamlib-utils "
                             << "and socat); the Hamlib peer test needs it";
            }
        }
        char pattern[] = "/tmp/track-peer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        port_ = std::to_string(freeLoopbackPort());
        ASSERT_TRUE(rigctld_.start(
            {"rigctld", "-m", "1", "-P", "RIG", "-o", "-t", port_, "-T", "127.0.0.1"},
            dir_ / "rigctld.log"));
        ASSERT_TRUE(eventually([&] { return listening(std::stoi(port_)); }, 5000ms))
            << rigctld_.output();
        for (const char *vfo : {"VFOA", "VFOB"})
            ASSERT_EQ(rigctl({"M", vfo, "USB", "10"}), "") << "setting the dummy to USB failed";

        const std::string host = (dir_ / "host").string(), peer = (dir_ / "peer").string();
        ASSERT_TRUE(
            socat_.start({"socat", "pty,raw,echo=0,link=" + peer, "pty,raw,echo=0,link=" + host},
                         dir_ / "socat.log"));
        ASSERT_TRUE(eventually([&] { return fs::exists(host) && fs::exists(peer); }, 5000ms));
        ASSERT_TRUE(rigctlcom_.start(
            {"rigctlcom", "-m", "2", "-r", "127.0.0.1:" + port_, "-R", peer, "-S", "9600"},
            dir_ / "rigctlcom.log"));

        RigConfig config;
        config.devicePath = host;
        config.comNumber = 9;
        config.family = 4;
        config.model = 4;
        std::string why;
        transceiver_ = openTransceiver(config, why);
        ASSERT_TRUE(transceiver_) << why;
        // rigctlcom answers once it has reached the daemon; an early query is answered late,
        // so the line is given time after the first answer (the next command flushes it).
        ASSERT_TRUE(eventually(
            [&] {
                bool answered = transceiver_->frequency(Vfo::Downlink).has_value();
                std::this_thread::sleep_for(500ms);
                return answered;
            },
            10000ms))
            << rigctlcom_.output();
    }

    void TearDown() override {
        transceiver_.reset();
        rigctlcom_.stop();
        socat_.stop();
        rigctld_.stop();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::string rigctl(const std::vector<std::string> &command) {
        std::vector<std::string> args = {"rigctl", "-m", "2", "-r", "127.0.0.1:" + port_};
        args.insert(args.end(), command.begin(), command.end());
        Process p;
        if (!p.start(args, dir_ / "rigctl.log")) return "(rigctl did not start)";
        if (p.wait(10000ms) != 0) return "(rigctl failed) " + p.output();
        std::string out = p.output();
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    fs::path dir_;
    std::string port_;
    Process rigctld_, socat_, rigctlcom_;
    std::unique_ptr<Transceiver> transceiver_;
};

struct LastSent : TrackObserver {
    std::optional<double> downlink, uplink;
    int changes = 0;
    void onStep(const TrackStatus &s) override {
        if (s.downlinkSent != downlink) ++changes;
        downlink = s.downlinkSent;
        uplink = s.uplinkSent;
    }
};

TEST_F(HamlibTrack, TheDummyRigEndsOnTheLastDopplerCorrectedFrequencies) {
    ElementSet set = selectSatellites(builtinCatalogue().sets, {"ISS"}).front();
    Pass pass = findSatellitePasses(set, 0, kStation, kFrom, kFrom + 86400).passes.front();
    // A minute round TCA, where the shift changes fastest, at ten times the speed of the wall.
    SimulatedClock clock(pass.tca - 30.0, 10.0);
    TrackSettings settings;
    settings.downlink = 145.8e6;
    settings.uplink = 437.8e6;
    settings.until = pass.tca + 30.0;
    Tracker tracker(set, kStation, settings, clock, nullptr, transceiver_.get());
    LastSent last;
    tracker.addObserver(&last);
    std::atomic<bool> stop{false};
    const TrackSummary &summary = tracker.run(stop);
    ASSERT_EQ(summary.passes.size(), 1u);
    EXPECT_TRUE(summary.passes[0].errors.empty()) << summary.passes[0].errors.begin()->first;
    EXPECT_GE(last.changes, 3);
    ASSERT_TRUE(last.downlink && last.uplink);
    EXPECT_NEAR(std::stod(rigctl({"f", "VFOA"})), *last.downlink, 1.0);
    EXPECT_NEAR(std::stod(rigctl({"f", "VFOB"})), *last.uplink, 1.0);
}

}  // namespace
}  // namespace gstation
