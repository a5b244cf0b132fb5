// gstation run as systemd runs it, on the simulated station and a simulated clock: five
// satellites over six simulated hours, killed with SIGKILL and started again, SIGHUP with a
// changed station file, SIGTERM; and the service unit checked by systemd-analyze.
//
// Six simulated hours at --speed 200 take 108 s of wall time; the test runs them at 600
// (about 36 s). A step of the tracking loop on the simulated devices can take a good part of
// a second of wall time while a pass is tracked (the commands over the pseudo-terminals and
// the simulated motors): at 1500 that is many simulated minutes, the last step of a pass then
// runs that far past its end, and a short part of a pass that follows at once is over before
// the antenna is free. The service records such a pass as missed; the test allows that only
// where the pass starts within kStepOverrun of the one before it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char *kSpeed = "600";
constexpr double kStepOverrun = 0.3 * 600;              // s of simulated time
constexpr const char *kFrom = "2018-01-21T05:09:31Z";   // the built-in sets' newest epoch
constexpr const char *kUntil = "2018-01-21T11:09:31Z";  // six hours on

bool eventually(const std::function<bool()> &done, std::chrono::milliseconds bound = 120s) {
    auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

std::string fileText(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// One run of the program in `dir`, its output in dir/out-N and dir/err-N.
class Program {
  public:
    Program(const fs::path &dir, const std::vector<std::string> &args, int n,
            const std::vector<std::string> &extraEnv = {})
        : out_(dir / ("out-" + std::to_string(n))) {
        std::vector<std::string> all{GSTATION_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment{"XDG_CACHE_HOME=" + (dir / "cache").string(),
                                             "XDG_STATE_HOME=" + (dir / "state").string(),
                                             "XDG_CONFIG_HOME=" + (dir / "config").string()};
        environment.insert(environment.end(), extraEnv.begin(), extraEnv.end());
        for (char **e = environ; *e; ++e) {
            std::string v = *e;
            if (!v.starts_with("XDG_") && !v.starts_with("NOTIFY_SOCKET="))
                environment.push_back(v);
        }
        std::vector<char *> envp;
        for (std::string &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::string err = (dir / ("err-" + std::to_string(n))).string();
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int wait(std::chrono::milliseconds bound = 120s) {
        int status = 0;
        if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, bound)) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void signal(int number) { kill(pid_, number); }
    std::string out() const { return fileText(out_); }

  private:
    fs::path out_;
    pid_t pid_ = -1;
};

// GET of a path on 127.0.0.1:port; the whole answer, head and body.
std::string httpGet(int port, const std::string &path) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval bound{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return answer;
}

class RunCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/gstation-run-XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::create_directories(dir_ / "config" / "gstation");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path state() const { return dir_ / "state" / "gstation" / "passes.jsonl"; }
    std::vector<nlohmann::json> records() const {
        std::vector<nlohmann::json> out;
        for (const std::string &line : lines(fileText(state()))) {
            out.push_back(nlohmann::json::parse(line, nullptr, false));
            EXPECT_FALSE(out.back().is_discarded()) << "not JSON: " << line;
        }
        return out;
    }
    // The tracking's steps made light (a frequency sent when it moved 1 MHz, the rotator
    // when 10 degrees): this is about the order of the passes, not the tracking itself.
    void writeStation(const std::vector<std::pair<std::string, int>> &wishes) {
        std::ofstream f(dir_ / "config" / "gstation" / "station.toml");
        f << "[run]\npark_after = 600\n[track]\ndoppler_step = 1000000\nrotator_step = 10\n";
        for (auto &[name, priority] : wishes)
            f << "[[schedule]]\nsatellite = \"" << name << "\"\npriority = " << priority << "\n";
    }
    int next_ = 0;
    fs::path dir_;
};

TEST_F(RunCommand, TracksThePlanInOrderParksBetweenAndGoesOnAfterSigkill) {
    // The plan, as `gstation schedule` gives it for the same window.
    std::vector<std::string> schedule{"schedule",       "--json", "--rotator",
                                      "fodtrack:0x378", "--from", kFrom};
    writeStation({{"NOAA 19", 2}, {"NOAA 18", 1}, {"SO-50", 1}, {"AO-91", 3}, {"NOAA 15", 1}});
    Program plan(dir_, schedule, next_++);
    ASSERT_EQ(plan.wait(), 0);
    nlohmann::json planned = nlohmann::json::parse(plan.out())["planned"];
    std::vector<nlohmann::json> inWindow;
    for (const auto &p : planned) {
        if (p["end_unix_time"].get<double>() <= 1516511371.0 + 6 * 3600) inWindow.push_back(p);
    }
    ASSERT_GE(inWindow.size(), 6u);

    // The FODTRACK kind: its commands return at once (a rotor-kind command waits while the
    // simulated motors turn, a flipped pass's half a second of wall time, minutes here).
    std::vector<std::string> run{"run",     "--simulate", "--speed",   kSpeed,
                                 "--until", kUntil,       "--rotator", "fodtrack:0x378"};
    {
        // Killed once three passes are recorded (the fourth, if under way, is lost).
        Program first(dir_, run, next_++);
        ASSERT_TRUE(eventually([&] { return lines(fileText(state())).size() >= 3; }));
        first.signal(SIGKILL);
        EXPECT_EQ(first.wait(), 128 + SIGKILL);
        std::string out = first.out();
        EXPECT_NE(out.find("<5>plan from"), std::string::npos) << out;
    }
    std::size_t beforeRestart = records().size();
    Program second(dir_, run, next_++);
    ASSERT_EQ(second.wait(), 0) << second.out();
    std::string out = second.out();
    EXPECT_NE(out.find("parked; stopping"), std::string::npos) << out;

    std::vector<nlohmann::json> got = records();
    ASSERT_GE(got.size(), beforeRestart);
    // Every planned pass, in order, each once; the one the kill cut short tracked again
    // from the restart on (its record then starts later than planned).
    std::size_t i = 0;
    double previousEnd = 0;
    for (const nlohmann::json &r : got) {
        double start = r["planned_start_unix_time"].get<double>();
        if (r["status"] == "missed") {
            EXPECT_LT(start - previousEnd, kStepOverrun) << r.dump();
        } else {
            EXPECT_EQ(r["status"], "tracked") << r.dump();
        }
        previousEnd = r["planned_end_unix_time"].get<double>();
        while (i < inWindow.size() && inWindow[i]["satellite"] != r["satellite"])
            ++i;
        ASSERT_LT(i, inWindow.size()) << "not in the plan, or out of order: " << r.dump();
        EXPECT_EQ(r["aos"], inWindow[i]["aos"]);
        ++i;
    }
    EXPECT_GE(got.size() + 1, inWindow.size()) << "passes missing from the record";
    // Parked before the passes that come more than ten minutes after the one before.
    int parked = 0;
    for (const nlohmann::json &r : got)
        parked += r["parked_before"].get<bool>() ? 1 : 0;
    EXPECT_GE(parked, 2);
}

TEST_F(RunCommand, SighupReadsTheStationFileAgainAndReplans) {
    writeStation({{"NOAA 19", 1}});
    Program p(dir_, {"run", "--simulate", "--speed", kSpeed, "--until", "2018-01-21T06:50:00Z"},
              next_++);
    ASSERT_TRUE(eventually([&] { return p.out().find("plan from") != std::string::npos; }));
    writeStation({{"NOAA 18", 1}});
    p.signal(SIGHUP);
    ASSERT_TRUE(eventually([&] { return p.out().find("SIGHUP") != std::string::npos; }));
    ASSERT_EQ(p.wait(), 0) << p.out();
    std::vector<nlohmann::json> got = records();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back()["satellite"], "NOAA 18") << p.out();
    std::string out = p.out();
    EXPECT_NE(out.find("tracking NOAA 18"), std::string::npos) << out;
}

// The notification socket systemd gives a service: a datagram socket of the test's own.
class NotifySocket {
  public:
    explicit NotifySocket(const fs::path &path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~NotifySocket() { close(fd_); }
    // Every datagram come so far, one a line.
    const std::string &said() {
        char buffer[512];
        for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, 0)) > 0;)
            said_.append(buffer, static_cast<std::size_t>(n)).push_back('\n');
        return said_;
    }
    std::string env() const { return "NOTIFY_SOCKET=" + path_.string(); }

  private:
    fs::path path_;
    int fd_ = -1;
    std::string said_;
};

TEST_F(RunCommand, ShowsThePlanOnTheDashboardAndSigtermParksAndStops) {
    writeStation({{"NOAA 19", 1}, {"NOAA 18", 1}});
    NotifySocket notify(dir_ / "notify");
    // The watchdog at 0.2 s: fed every 0.1 s of wall time.
    Program p(dir_, {"run", "--simulate", "--speed", "50", "--serve", "127.0.0.1:0"}, next_++,
              {notify.env(), "WATCHDOG_USEC=200000"});
    ASSERT_TRUE(eventually([&] { return p.out().find("plan from") != std::string::npos; }));
    const std::string out = p.out();
    const std::string mark = "dashboard at http://127.0.0.1:";
    ASSERT_NE(out.find(mark), std::string::npos) << out;
    int port = std::stoi(out.substr(out.find(mark) + mark.size()));
    std::string answer = httpGet(port, "/api/schedule");
    ASSERT_NE(answer.find("\r\n\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    nlohmann::json plan =
        nlohmann::json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
    ASSERT_TRUE(plan.is_object()) << answer;
    ASSERT_FALSE(plan["planned"].empty());
    EXPECT_EQ(plan["planned"][0]["satellite"], "NOAA 19");
    EXPECT_NE(httpGet(port, "/").find("schedule-panel"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return notify.said().find("WATCHDOG=1") != std::string::npos; }))
        << notify.said();
    EXPECT_NE(notify.said().find("READY=1\n"), std::string::npos) << notify.said();
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(15s), 0);
    EXPECT_TRUE(eventually([&] { return notify.said().find("STOPPING=1") != std::string::npos; }))
        << notify.said();
    EXPECT_NE(p.out().find("<5>parked; stopping"), std::string::npos) << p.out();
}

TEST_F(RunCommand, ServiceUnitPassesSystemdAnalyze) {
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    std::string unit = fileText(GS_SERVICE_UNIT);
    ASSERT_NE(unit.find("ExecStart=/usr/bin/gstation run"), std::string::npos);
    // The unit as installed, but for the program's place.
    std::string here = unit;
    here.replace(here.find("/usr/bin/gstation"), 17, GSTATION_PROGRAM);
    fs::path copy = dir_ / "gstation.service";
    std::ofstream(copy) << here;
    std::string command = "systemd-analyze verify --man=no " + copy.string() + " >" +
                          (dir_ / "verify").string() + " 2>&1";
    int status = std::system(command.c_str());
    std::string said = fileText(dir_ / "verify");
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "") << "systemd-analyze has something to say";
    for (const char *key :
         {"Restart=on-failure", "SupplementaryGroups=dialout lp", "DeviceAllow=char-ttyS rw",
          "DeviceAllow=char-lp rw", "Type=notify", "WatchdogSec="})
        EXPECT_NE(unit.find(key), std::string::npos) << key;
}

}  // namespace
