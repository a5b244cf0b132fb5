// Against a real peer: Hamlib's transceiver emulator rigctlcom, forwarding to Hamlib's dummy rig
// behind rigctld on a loopback port. The library drives rigctlcom through a pair of joined
// pseudo-terminals (socat), as family 4, RigModel 4; rigctl checks and changes the dummy rig.
//
// What this peer does, as seen here: rigctld must run with -P RIG or "IF;" is never answered;
// "IF;" fails on the dummy's wide FM default, so the dummy is set to USB with a narrow
// passband first (on both VFOs, named, since rigctld runs with -o); the first "IF;" takes about 80
// ms, later ones about 5 ms; LT, SC and LK are answered "?;", FN is ignored, MD is not applied.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_record.h"
#include "rig.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool OnPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// A child process with its output in a log file (its error output beside it, .err); stopped
// and reaped by its destructor.
class Process {
  public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process() { Stop(); }

    bool Start(const std::vector<std::string> &args, const fs::path &log) {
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
        const std::string errors = log.string() + ".err";
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) pid_ = -1;
        return pid_ > 0;
    }

    // Waits (at most the timeout) for the process to end; its exit status, or -1.
    int Wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    // SIGTERM, then SIGKILL when it has not ended within half a second.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (Wait(500ms) == -1 && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    std::string Log() const { return Contents(log_); }
    std::string Errors() const { return Contents(log_.string() + ".err"); }

  private:
    static std::string Contents(const fs::path &file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    pid_t pid_ = -1;
    fs::path log_;
};

int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

bool Listening(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

// How long this peer, on a loaded machine, may take to answer a query it received before it
// was ready.
constexpr auto kLateAnswers = 500ms;

template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class HamlibPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *tool : {"rigctld", "rigctlcom", "rigctl", "socat"}) {
            if (!OnPath(tool)) {
                GTEST_SKIP() << tool << " is not installed (Debian packages libhamlib-utils and "
                             << "socat); the Hamlib peer test needs it";
            }
        }
        char pattern[] = "/tmp/rig-peer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        port_ = std::to_string(FreeLoopbackPort());
        ASSERT_NE(port_, "-1");

        ASSERT_TRUE(rigctld_.Start(
            {"rigctld", "-m", "1", "-P", "RIG", "-o", "-t", port_, "-T", "127.0.0.1"},
            dir_ / "rigctld.log"));
        ASSERT_TRUE(Eventually([&] { return Listening(std::stoi(port_)); }, 5000ms))
            << rigctld_.Errors();
        // With -o the VFO must be named: a plain "M USB 10" is accepted but not applied. Both
        // VFOs, since "IF;" reports the mode of the one selected.
        for (const char *vfo : {"VFOA", "VFOB"}) {
            ASSERT_EQ(Rigctl({"M", vfo, "USB", "10"}), "") << "setting the dummy to USB failed";
        }

        const std::string hostSide = (dir_ / "host").string();
        const std::string peerSide = (dir_ / "peer").string();
        ASSERT_TRUE(socat_.Start(
            {"socat", "pty,raw,echo=0,link=" + peerSide, "pty,raw,echo=0,link=" + hostSide},
            dir_ / "socat.log"));
        ASSERT_TRUE(
            Eventually([&] { return fs::exists(hostSide) && fs::exists(peerSide); }, 5000ms))
            << socat_.Errors();
        ASSERT_TRUE(rigctlcom_.Start(
            {"rigctlcom", "-m", "2", "-r", "127.0.0.1:" + port_, "-R", peerSide, "-S", "9600"},
            dir_ / "rigctlcom.log"));

        rigtest::RouteCom9(hostSide);
        rig = rigtest::Com9Record(7, 4);
        rig.RigModel = 4;
        ASSERT_EQ(INITRIGCONTROL(&rig), 0);
        // rigctlcom answers once it has its side open and has reached the daemon, and a query
        // asked before that is answered late. The first status query, the peer's slowest,
        // goes here too. After every miss, and once more after the first answers, the line
        // is given time to deliver what is still on its way; the next command's flush then
        // drops it, so no late answer to these queries is taken for a test's.
        ASSERT_TRUE(Eventually(
            [&] {
                const bool answered = SETVFO(&rig, 0, 1) == 0 && GETFREQUENCY(&rig, 0, -1) == 0;
                std::this_thread::sleep_for(kLateAnswers);
                return answered;
            },
            10000ms))
            << rigctlcom_.Errors();
    }

    void TearDown() override {
        if (rig.PortOpen != 0) STOPRIGCONTROL(&rig);
        rigctlcom_.Stop();
        socat_.Stop();
        rigctld_.Stop();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // rigctl against the daemon; its output without the final line end.
    std::string Rigctl(const std::vector<std::string> &command) {
        std::vector<std::string> args = {"rigctl", "-m", "2", "-r", "127.0.0.1:" + port_};
        args.insert(args.end(), command.begin(), command.end());
        Process rigctl;
        const fs::path log = dir_ / "rigctl.log";
        if (!rigctl.Start(args, log)) return "(rigctl did not start)";
        if (rigctl.Wait(10000ms) != 0) return "(rigctl failed) " + rigctl.Errors();
        std::string out = rigctl.Log();
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    fs::path dir_;
    std::string port_;
    Process rigctld_, socat_, rigctlcom_;
    RigControl rig{};
};

TEST_F(HamlibPeer, FrequenciesSetThroughTheLibraryReachTheDummyRig) {
    EXPECT_EQ(SETFREQUENCY(&rig, 14.25, 0, 1), 0);
    EXPECT_EQ(Rigctl({"f", "VFOA"}), "14250000");
    EXPECT_EQ(SETFREQUENCY(&rig, 7.1, 1, 1), 0);
    EXPECT_EQ(Rigctl({"f", "VFOB"}), "7100000");
    EXPECT_EQ(Rigctl({"f", "VFOA"}), "14250000");
}

TEST_F(HamlibPeer, FrequenciesSetOnTheDummyRigAreReadBack) {
    ASSERT_EQ(Rigctl({"F", "VFOA", "21300000"}), "");
    ASSERT_EQ(Rigctl({"F", "VFOB", "3550000"}), "");
    EXPECT_EQ(GETFREQUENCY(&rig, 0, 1), 0);
    EXPECT_DOUBLE_EQ(rig.Frequency, 21.3);
    EXPECT_EQ(GETFREQUENCY(&rig, 1, -1), 0);
    EXPECT_DOUBLE_EQ(rig.Frequency, 3.55);
}

TEST_F(HamlibPeer, CommandsThePeerRefusesLeaveNothingBehind) {
    // LK, SC and LT are answered "?;"; the flush before the next command drops the answers.
    EXPECT_EQ(LOCKDIAL(&rig, 1), 0);
    EXPECT_EQ(SETVFOMODE(&rig, 0), 0);
    ASSERT_EQ(Rigctl({"F", "VFOA", "28400000"}), "");
    EXPECT_EQ(GETFREQUENCY(&rig, 0, -1), 0);
    EXPECT_DOUBLE_EQ(rig.Frequency, 28.4);
}

}  // namespace
