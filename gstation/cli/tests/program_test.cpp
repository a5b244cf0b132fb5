// The program as a user runs it: built-in defaults, subcommands, formats and errors.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "test_support.h"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A file of this test's own in /tmp: two runs of the suite at once must not share one.
std::string scratch(const std::string &name) {
    return "/tmp/gstation-test-" + std::to_string(getpid()) + "-" + name;
}

// Runs a shell command from /tmp, so nothing depends on the current folder.
Outcome shell(const std::string &command) {
    const test_support::CommandRun run = test_support::runCommand("cd /tmp && (" + command + ")");
    return Outcome{run.status, run.output, run.errors};
}

// The program without a cache of downloads (a developer's own would change its defaults).
Outcome gstation(const std::string &args) {
    return shell(std::string("XDG_CACHE_HOME=/nonexistent/gstation-cache '") + GSTATION_PROGRAM +
                 "' " + args);
}

TEST(Program, PassesWithNoArgumentsUsesTheBuiltInSetsAtTheirEpoch) {
    Outcome r = gstation("passes");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("AOS (UTC)"), std::string::npos);
    EXPECT_NE(r.out.find("from 2018-01-21 05:09:31"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("newest epoch"), std::string::npos);
    EXPECT_NE(r.out.find("ISS (ZARYA)"), std::string::npos);
    EXPECT_NE(r.out.find("METEOSAT-10 (MSG-3): always above the horizon"), std::string::npos);
}

TEST(Program, LookWithNoArgumentsAndAsJson) {
    Outcome table = gstation("look");
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("Sub-solar point"), std::string::npos);

    Outcome r = gstation("look --sat ISS --time 2018-01-21T06:00:00Z --downlink 145.8 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["satellites"].size(), 1u);
    const auto &iss = j["satellites"][0];
    EXPECT_EQ(iss["catalog"], 25544);
    EXPECT_NEAR(iss["doppler_shift_hz"].get<double>(),
                -145.8e6 * iss["range_rate_km_s"].get<double>() / 299792.458, 1e-6);
    EXPECT_GT(iss["height_km"].get<double>(), 350.0);
    EXPECT_LT(iss["height_km"].get<double>(), 450.0);
    EXPECT_LE(std::abs(j["sun"]["sub_latitude"].get<double>()), 23.5);
    EXPECT_EQ(j["time"], "2018-01-21T06:00:00Z");
}

TEST(Program, PassFormatsAndSkyChart) {
    std::string svg = scratch("chart.svg");
    Outcome json = gstation("passes --sat 25544 --days 2 --min-el 10 --json --svg " + svg +
                            " --svg-passes all");
    ASSERT_EQ(json.status, 0) << json.err;
    auto j = nlohmann::json::parse(json.out);
    ASSERT_FALSE(j["passes"].empty());
    for (const auto &p : j["passes"])
        EXPECT_GE(p["max_elevation"].get<double>(), 10.0);
    std::string chart = test_support::fileText(svg);
    std::size_t tracks = 0;
    for (std::size_t at = 0; (at = chart.find("class=\"track\"", at)) != std::string::npos; ++at) {
        ++tracks;
    }
    EXPECT_EQ(tracks, j["passes"].size());
    std::remove(svg.c_str());

    Outcome csv = gstation("passes --sat 25544 --days 2 --min-el 10 --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("satellite,catalog,aos,", 0), 0u);
}

// Usage errors (a command line that cannot be run as given) end with 2, other failures with 1.
TEST(Program, ErrorsGoToStderrWithTheirStatus) {
    struct Case {
        const char *args;
        int status;
        const char *message;
    };
    for (Case c : {
             Case{"passes --station 91,0", 2, "latitude"},
             Case{"passes --station 52", 2, "LAT,LON"},
             Case{"passes --station ''", 2, "--station"},
             Case{"passes --from yesterday", 2, "time 'yesterday'"},
             Case{"passes --days 0", 2, "--days"},
             Case{"passes --days 1e308", 2, "--days"},
             Case{"passes --min-el nan", 2, "--min-el"},
             Case{"passes --json --csv", 2, "excludes"},
             Case{"passes --svg-passes 5", 2, "--svg"},
             Case{"passes --svg /tmp/gstation-never.svg --svg-passes 1e308", 2, "--svg-passes"},
             Case{"passes --svg /tmp/gstation-never.svg --svg-passes 2.5", 2, "--svg-passes"},
             Case{"passes --downlink inf", 2, "--downlink"},
             Case{"passes --uplink 1e308", 2, "--uplink"},
             Case{"look --downlink -1", 2, "--downlink"},
             Case{"look --downlink nan", 2, "--downlink"},
             Case{"passes --horizon 95", 2, "--horizon"},
             Case{"passes --tz Nowhere/Land", 2, "unknown time zone"},
             Case{"passes --local --tz UTC", 2, "excludes"},
             Case{"passes --tz ''", 2, "empty time zone"},
             Case{"passes --detail 0", 2, "--detail"},
             Case{"passes --detail 100000", 2, "--detail 100000"},
             Case{"passes --step 5", 2, "--detail"},
             Case{"frobnicate", 2, ""},
             // Every subcommand: refused before any device, port or server is opened.
             Case{"track --sat ISS --interval 0", 2, "--interval"},
             Case{"track --sat ISS --mode FOO", 2, "--mode"},
             Case{"track --sat ISS --station 100,0", 2, "latitude"},
             Case{"track --sat ISS --serve nohost", 2, "HOST:PORT"},
             Case{"serve --listen nohost", 2, "HOST:PORT"},
             Case{"serve --station 1,2 --station 3,4", 2, "one --station"},
             Case{"rotctld --rotator nokind", 2, "--rotator"},
             Case{"rotctld --rotator ad --listen 127.0.0.1:99999", 2, "--listen"},
             Case{"rigctld --rig", 2, "--rig"},
             Case{"rigctld --rig nothing", 2, "--rig"},
             Case{"rotctld --config /nonexistent/station.toml", 1, "/nonexistent/station.toml"},
             Case{"look --sat NOSUCHSAT", 1, "no satellite matches 'NOSUCHSAT'"},
             Case{"passes --tle /nonexistent/file.tle", 1, "cannot read"},
             Case{"passes --horizon-mask /nonexistent/mask", 1, "cannot read"},
             Case{"passes >/dev/full", 1, "cannot write the output"},
             Case{"look --json >/dev/full", 1, "cannot write the output"},
             Case{"list --csv >/dev/full", 1, "cannot write the output"},
         }) {
        Outcome r = gstation(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
}

// A port that another server holds is refused by every server of the program, in one form,
// instead of sharing the port's clients with it.
TEST(Program, EveryServerRefusesABusyPort) {
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 8), 0);
    socklen_t size = sizeof a;
    getsockname(holder, reinterpret_cast<sockaddr *>(&a), &size);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const std::string message = "gstation: error: cannot listen on " + address +
                                ": the address is in use (is another server running?)\n";
    for (const std::string &args : {
             "serve --listen " + address,
             "track --sat ISS --simulate --speed 1000 --serve " + address,
             "rotctld --simulate --rotator ad --listen " + address,
             "rigctld --simulate --rig COM1,family=framed --listen " + address,
         }) {
        Outcome r = shell("timeout -k 5 60 '" + std::string(GSTATION_PROGRAM) + "' " + args +
                          " </dev/null");
        EXPECT_EQ(r.status, 1) << args << ": " << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
    }
    close(holder);
}

TEST(Program, KeywordsInAnyCase) {
    std::string svg = scratch("keywords.svg");
    Outcome r = gstation("passes --sat ISS --from EPOCH --svg " + svg + " --svg-passes ALL");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("newest epoch"), std::string::npos);
    std::remove(svg.c_str());
    EXPECT_EQ(gstation("look --time Now").status, 0);
}

// A set of a file whose orbit cannot be followed is named on one line and left out; the
// others are searched as usual.
TEST(Program, UnsoundAndDecayedOrbitsAreLeftOutWithOneLine) {
    std::string path = scratch("unsound.tle");
    std::ofstream(path)
        << "GOOD\n"
        << "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
        << "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n"
        << "PLUNGING\n"
        << "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985\n"
        << "2 06251  58.0579  54.0425 9999999 139.1568 221.1854 15.56387291  6776\n"
        << "IRIDIUM 6 [-]\n"
        << "1 24794U 97020C   17357.29133070  .33479621 -16083-5  31051-3 0  9994\n"
        << "2 24794  86.3482 237.4619 0038730  97.6871 263.3574 16.47860342 80605\n";
    Outcome r = gstation("passes --tle " + path + " --from 2018-01-21T00:00:00Z");
    std::remove(path.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("PLUNGING (6251): unsound orbit"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("IRIDIUM 6 [-] (24794): orbit decayed"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;  // nothing else
    EXPECT_NE(r.out.find("GOOD"), std::string::npos);
    EXPECT_EQ(r.out.find("PLUNGING"), std::string::npos);
    EXPECT_EQ(r.out.find("IRIDIUM"), std::string::npos);
}

// The warning of old sets considers the whole window, not only its start.
TEST(Program, OldSetsAreWarnedOfOverTheWholeWindow) {
    Outcome r = gstation("passes --sat ISS --from 2018-01-21 --days 100 --csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("up to 100 days from their epoch"), std::string::npos) << r.err;
    Outcome near = gstation("passes --sat ISS --from 2018-01-21 --days 2");
    EXPECT_EQ(near.err.find("warning"), std::string::npos) << near.err;
}

// A name with terminal escapes and a Latin-1 byte: the table shows them escaped, JSON and SVG
// stay valid.
TEST(Program, HostileNamesNeverReachTheTerminalRaw) {
    std::string path = scratch("names.tle"), svg = scratch("names.svg");
    std::ofstream(path, std::ios::binary)
        << "# a file of element data (not binary: a few control bytes among many), with a "
        << "hostile name\n#" << std::string(600, '-') << "\n"
        << "ISS \x1b[2J\x1b]0;owned\x07 caf\xe9\n"
        << "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
        << "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n";
    std::string args = "--tle " + path + " --from 2018-01-21T00:00:00Z";
    std::string at = "--tle " + path + " --time 2018-01-21T00:00:00Z";
    for (const std::string &cmd : {"passes " + args, "passes --csv " + args, "look " + at,
                                   "list " + at, "passes --detail 1 " + args}) {
        Outcome r = gstation(cmd);
        EXPECT_EQ(r.status, 0) << cmd << ": " << r.err;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << cmd;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << cmd;
    }
    for (const std::string &cmd : {"passes --json " + args, "look --json " + at,
                                   "list --json " + at, "passes --detail 1 --json " + args}) {
        Outcome r = gstation(cmd);
        EXPECT_EQ(r.status, 0) << cmd << ": " << r.err;
        EXPECT_NO_THROW(nlohmann::json::parse(r.out)) << cmd;
    }
    // CLI11's own messages echo the arguments.
    Outcome usage = gstation("passes --days \"$(printf '\\033[2J')\"");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.find('\x1b'), std::string::npos) << usage.err;
    EXPECT_NE(usage.err.find("\\x1b[2J"), std::string::npos) << usage.err;
    Outcome chart = gstation("passes " + args + " --svg " + svg);
    EXPECT_EQ(chart.status, 0) << chart.err;
    std::string text = test_support::fileText(svg);
    xmlDoc *doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "c.svg", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR);
    EXPECT_NE(doc, nullptr);
    xmlFreeDoc(doc);
    std::remove(path.c_str());
    std::remove(svg.c_str());
}

// A real renderer draws the chart of a day of passes with a horizon mask (the picture the
// README shows is made this way).
TEST(Program, TheChartRendersWithARealRenderer) {
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert not installed (Debian librsvg2-bin)";
    std::string mask = scratch("render.mask"), svg = scratch("render.svg");
    std::string png = scratch("render.png");
    std::ofstream(mask) << "0 3\n90 20\n120 4\n225 12\n";
    Outcome r = gstation("passes --horizon-mask " + mask + " --svg " + svg + " --svg-passes all");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::system(("rsvg-convert " + svg + " -o " + png).c_str()), 0);
    EXPECT_GT(test_support::fileText(png).size(), 10000u);
    for (const std::string &f : {mask, svg, png})
        std::remove(f.c_str());
}

TEST(Program, ListShowsEverySatelliteWithItsOrbit) {
    Outcome r = gstation("list --json --time 2018-01-21T06:00:00Z");
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["satellites"].size(), 13u);
    for (const auto &s : j["satellites"]) {
        bool geo = s["satellite"] == "METEOSAT-10 (MSG-3)";
        EXPECT_EQ(s["orbit"], geo ? "geostationary" : "low") << s["satellite"];
        EXPECT_GE(s["age_days"].get<double>(), 0.0);
        EXPECT_LT(s["age_days"].get<double>(), 1.0);
    }
    Outcome csv = gstation("list --sat NOAA --all-matches --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("satellite,catalog,epoch,age_days,orbit,period_min\n", 0), 0u);
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4);
    Outcome table = gstation("list --sat ISS");
    EXPECT_NE(table.out.find("92.7 min"), std::string::npos) << table.out;
}

// Streamed satellite by satellite or sorted at the end, the rows are the same, details and
// Doppler columns included.
TEST(Program, StreamedCsvHasTheDetailsOfTheSortedList) {
    auto rows = [](const std::string &csv) {
        std::vector<std::string> out;
        std::istringstream in(csv);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        std::sort(out.begin() + 1, out.end());  // the header stays first
        return out;
    };
    std::string args = "passes --days 0.5 --downlink 145.8 --uplink 435.8 --csv";
    Outcome streamed = gstation(args), sorted = gstation(args + " --sorted");
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    ASSERT_EQ(sorted.status, 0) << sorted.err;
    EXPECT_NE(sorted.out.find(",uplink_los_hz\n"), std::string::npos);
    EXPECT_EQ(rows(streamed.out), rows(sorted.out));
}

TEST(Program, DetailPrintsOnePassStepByStep) {
    Outcome list = gstation("passes --sat ISS --json");
    ASSERT_EQ(list.status, 0) << list.err;
    auto passes = nlohmann::json::parse(list.out)["passes"];
    ASSERT_GE(passes.size(), 2u);
    Outcome r = gstation("passes --sat ISS --detail 2 --step 20 --downlink 145.8 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["pass"]["aos"], passes[1]["aos"]);
    const auto &steps = j["steps"];
    EXPECT_EQ(steps.front()["time"], passes[1]["aos"]);
    EXPECT_EQ(steps.back()["time"], passes[1]["los"]);
    EXPECT_EQ(steps.size(),
              static_cast<std::size_t>(std::ceil(passes[1]["duration_s"].get<double>() / 20)) + 1);
    EXPECT_TRUE(steps[1].contains("downlink_doppler_hz"));
    Outcome csv = gstation("passes --sat ISS --detail 2 --csv");
    EXPECT_EQ(csv.out.rfind("time,azimuth,elevation,range_km,range_rate_km_s\n", 0), 0u);
}

// UTC by default; --tz shows the zone's local time in the table and CSV, JSON stays UTC.
TEST(Program, LocalTimesInTablesAndCsvOnly) {
    if (!std::ifstream("/usr/share/zoneinfo/Europe/Amsterdam"))
        GTEST_SKIP() << "no zone database (Debian tzdata)";
    std::string args = "passes --sat ISS --from 2018-01-21T00:00:00Z --days 0.5 ";
    Outcome table = gstation(args + "--tz Europe/Amsterdam");
    EXPECT_NE(table.out.find("from 2018-01-21 01:00:00 to 2018-01-21 13:00:00 CET"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("AOS (CET)"), std::string::npos);
    Outcome csv = gstation(args + "--tz Europe/Amsterdam --csv");
    EXPECT_NE(csv.out.find("+01:00,"), std::string::npos) << csv.out;
    Outcome json = gstation(args + "--tz Europe/Amsterdam --json");
    EXPECT_EQ(nlohmann::json::parse(json.out)["from"], "2018-01-21T00:00:00Z");
    // --local: the zone of the environment (TZ), as the system's would be.
    const char *before = std::getenv("TZ");
    std::string saved = before ? before : "";
    setenv("TZ", "Asia/Tokyo", 1);
    Outcome local = gstation(args + "--local");
    if (before) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    EXPECT_EQ(local.status, 0) << local.err;
    EXPECT_NE(local.out.find("from 2018-01-21 09:00:00 to 2018-01-21 21:00:00 JST"),
              std::string::npos)
        << local.out;
}

TEST(Program, BadSetsInAFileAreNamedAndSkipped) {
    std::string path = scratch("sets.tle");
    std::ofstream(path)
        << "GOOD\n"
        << "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
        << "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n"
        << "BAD\n"
        << "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9993\n"
        << "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n";
    Outcome r = gstation("passes --tle " + path + " --from 2018-01-21T00:00:00Z");
    std::remove(path.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(path + ":5:69: checksum"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("skipped 1 malformed"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("GOOD"), std::string::npos);
}

// On a terminal the progress bar and the table share the screen: the bar must be gone
// before the first line of the table, which then starts a line of its own.
TEST(Program, ProgressBarIsClearedBeforeTheTable) {
    std::string sets = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";
    if (!std::ifstream(sets)) GTEST_SKIP() << sets << " not found (set GS_SHARED_DATA_DIR)";
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        // One thread and twelve days of 979 satellites: a search of a second or more here,
        // twice the time the bar waits for even on a machine twice as fast.
        execl(GSTATION_PROGRAM, GSTATION_PROGRAM, "passes", "--tle", sets.c_str(), "--from",
              "2018-01-21T00:00:00Z", "--days", "12", "--threads", "1", nullptr);
        _exit(127);
    }
    std::string screen;
    char buf[4096];
    for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;)  // ends when the child exits
        screen.append(buf, static_cast<std::size_t>(n));
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen.substr(0, 500);
    std::size_t table = screen.find("Passes over");
    ASSERT_NE(table, std::string::npos);
    if (screen.find("satellites") > table) GTEST_SKIP() << "the run was too short for a bar";
    ASSERT_GT(table, 0u);
    EXPECT_TRUE(screen[table - 1] == '\r' || screen[table - 1] == '\n')
        << screen.substr(table > 80 ? table - 80 : 0, 120);
}

TEST(Program, HelpForEverySubcommand) {
    struct Case {
        const char *args;
        const char *option;
    };
    for (Case c :
         {Case{"--help", "passes"}, Case{"look --help", "--downlink"}, Case{"list --help", "--sat"},
          Case{"passes --help", "--horizon-mask"}, Case{"passes --help", "--min-el"}}) {
        Outcome r = gstation(c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_NE(r.out.find(c.option), std::string::npos) << c.args;
    }
}

}  // namespace

namespace {

// Sanitizers reserve terabytes of address space, which a memory limit refuses.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const std::string kIssLines =
    "ISS (ZARYA)\n"
    "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
    "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n";

// Sets through standard input, converted to each form and back, predict the same passes.
TEST(Program, ConvertedSetsReadFromStandardInputGiveTheSamePasses) {
    std::string path = scratch("iss.tle");
    std::ofstream(path) << kIssLines;
    const std::string passes = " passes --elements - --from 2018-01-21T00:00:00Z --csv";
    Outcome want = gstation("passes --elements " + path + " --from 2018-01-21T00:00:00Z --csv");
    ASSERT_EQ(want.status, 0) << want.err;
    for (const char *form : {"tle", "omm-csv", "omm-xml", "omm-json"}) {
        Outcome got = gstation(std::string("convert --to ") + form + " --elements " + path +
                               " | '" + GSTATION_PROGRAM + "'" + passes);
        EXPECT_EQ(got.status, 0) << form << got.err;
        EXPECT_EQ(got.out, want.out) << form;
    }
    std::remove(path.c_str());
}

TEST(Program, TwoLinesRefuseACatalogNumberBeyondAlphaFive) {
    std::string path = scratch("big.csv");
    std::ofstream(path) << "OBJECT_NAME,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,"
                           "RA_OF_ASC_NODE,ARG_OF_PERICENTER,MEAN_ANOMALY,NORAD_CAT_ID,"
                           "REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT\n"
                           "BIG,2025-06-01T12:00:00,15.2,0.001,97.5,10,20,30,340000,1,0,0,0\n";
    Outcome r = gstation("convert --to tle --elements " + path);
    std::remove(path.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("BIG: catalog number 340000 does not fit two lines"), std::string::npos)
        << r.err;
}

// A file of junk: one line says so, not one per line; a binary, a device and a station file
// likewise.
TEST(Program, JunkFilesAreRefusedInOneLine) {
    std::string path = scratch("junk.txt"), zeros = scratch("zeros.bin");
    std::string station = scratch("station.toml");
    {
        std::ofstream junk(path);
        for (int i = 0; i < 1000000; ++i)
            junk << "x\n";
        std::ofstream(zeros) << std::string(100000, '\0');
        std::ofstream(station) << "# my station\n[station]\nlatitude = 48.85\nlongitude = 2.35\n";
    }
    const std::pair<std::string, std::string> cases[] = {
        {path, "is not element data"},
        {zeros, "is not element data (binary bytes at its start)"},
        {"/dev/zero", "'/dev/zero' is not a regular file (a character device)"},
        {station, "gstation: error: '" + station +
                      "' looks like a station file (TOML), not element data\n"}};
    for (const auto &[file, says] : cases) {
        Outcome r = gstation("passes --elements " + file);
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 25) << r.err.substr(0, 2000);
    }
    for (const std::string &file : {path, zeros, station})
        std::remove(file.c_str());
}

// A FIFO as the element file or the horizon mask is refused at once with one line (the
// run is bounded by `timeout`, so that a program that waits for a writer fails the test).
TEST(Program, AFifoIsRefusedWithoutWaiting) {
    std::string fifo = "/tmp/gstation-test-" + std::to_string(getpid()) + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char *option : {"--elements ", "--horizon-mask ", "--stations ", "--config "}) {
        Outcome r =
            shell("timeout 60 '" + std::string(GSTATION_PROGRAM) + "' passes " + option + fifo);
        EXPECT_EQ(r.status, 1) << option << r.err;
        EXPECT_NE(r.err.find("'" + fifo + "' is not a regular file (a FIFO)"), std::string::npos)
            << r.err;
        // One error line (beside the notice of the built-in sets, when they are loaded first).
        EXPECT_EQ(r.err.find("error:"), r.err.rfind("error:")) << r.err;
    }
    std::remove(fifo.c_str());
}

// Streamed output holds the passes of the sorted list, satellite by satellite.
TEST(Program, StreamedOutputHasThePassesOfTheSortedList) {
    const std::string args = "passes --days 2 --station 52,4.5 --station 60,10 ";
    for (const char *form : {"--csv", "--json"}) {
        Outcome streamed = gstation(args + form);
        Outcome sorted = gstation(args + form + " --sorted");
        ASSERT_EQ(streamed.status, 0) << streamed.err;
        ASSERT_EQ(sorted.status, 0) << sorted.err;
        EXPECT_NE(streamed.out, sorted.out) << "the orders should differ";
        std::vector<std::string> a, b;
        if (std::string(form) == "--csv") {
            std::istringstream x(streamed.out), y(sorted.out);
            for (std::string line; std::getline(x, line);)
                a.push_back(line);
            for (std::string line; std::getline(y, line);)
                b.push_back(line);
        } else {
            auto x = nlohmann::json::parse(streamed.out), y = nlohmann::json::parse(sorted.out);
            for (const auto &p : x["passes"])
                a.push_back(p.dump());
            for (const auto &p : y["passes"])
                b.push_back(p.dump());
            x.erase("passes");
            y.erase("passes");
            EXPECT_EQ(x, y);
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_GT(a.size(), 50u);
        EXPECT_EQ(a, b) << form;
    }
}

// Threads refused under a memory limit (64 threads' stacks do not fit in 250 MB), or their
// allocations refused once the stacks have used the address space (which of the two depends
// on the machine's load): the search and the details go on with the threads that can work,
// whether streamed or sorted. Sanitizers reserve more than the limit.
TEST(Program, ThreadsTheSystemRefusesAreDoneWithout) {
    if (kSanitized) GTEST_SKIP() << "a memory limit leaves no room for the sanitizers' shadow";
    std::string sets = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";
    if (!std::ifstream(sets)) GTEST_SKIP() << sets << " not found";
    for (const char *form : {" --csv", " --csv --sorted"}) {
        std::string args = " passes --elements " + sets + " --from 2018-01-21T00:00:00Z" + form;
        Outcome one = gstation(args + " --threads 1");
        ASSERT_EQ(one.status, 0) << one.err;
        for (const char *limit : {"1500000", "250000"}) {
            Outcome limited = shell(std::string("ulimit -v ") + limit + " && '" + GSTATION_PROGRAM +
                                    "'" + args + " --threads 1000");
            EXPECT_EQ(limited.status, 0) << limit << form << ": " << limited.err;
            // Compared whole, reported by size: the lists are about a megabyte.
            EXPECT_TRUE(limited.out == one.out)
                << limit << form << ": " << limited.out.size() << " bytes, not " << one.out.size();
        }
    }
}

}  // namespace

namespace {

// A station file in a config folder of its own, as $XDG_CONFIG_HOME/gstation/station.toml.
class StationFileEverywhere : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = "/tmp/gstation-test-config-" + std::to_string(getpid());
        mkdir(dir_.c_str(), 0700);
        mkdir((dir_ + "/gstation").c_str(), 0700);
        std::ofstream(dir_ + "/gstation/iss.tle") << kIssLines;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string file() const { return dir_ + "/gstation/station.toml"; }
    void write(const std::string &text) const { std::ofstream(file()) << text; }
    // The program with the config folder as $XDG_CONFIG_HOME.
    Outcome run(const std::string &args) const {
        return shell("XDG_CONFIG_HOME='" + dir_ + "' timeout 120 '" +
                     std::string(GSTATION_PROGRAM) + "' " + args);
    }
    std::string dir_;
};

constexpr const char *kParis =
    "[station]\nlatitude = 48.85\nlongitude = 2.35\nheight = 35\n"
    "[elements]\nfiles = [\"iss.tle\"]\n";

double stationLatitude(const std::string &json) {
    return nlohmann::json::parse(json).at("station").at("latitude").get<double>();
}

}  // namespace

// Every subcommand reads the default station file: a wrong one stops each of them with the
// file's name and line, and --config names another file for each.
TEST_F(StationFileEverywhere, EverySubcommandReadsItAndTakesConfig) {
    write("[station]\nlatitude = 95\nlongitude = 0\n");
    const std::string bad = dir_ + "/gstation/other.toml";
    std::ofstream(bad) << "[station]\nlatitude = 0\nlongitude = 0\nheihgt = 3\n";
    for (const char *sub :
         {"look", "passes", "list", "convert --to tle", "serve --listen 127.0.0.1:0",
          "track --simulate", "rotctld --simulate", "rigctld --simulate", "transmitters"}) {
        Outcome r = run(sub);
        EXPECT_EQ(r.status, 1) << sub << ": " << r.err;
        EXPECT_NE(r.err.find("gstation: error: " + file() + ":2:"), std::string::npos)
            << sub << ": " << r.err;
        r = run(std::string(sub) + " --config " + bad);
        EXPECT_EQ(r.status, 1) << sub << ": " << r.err;
        EXPECT_NE(r.err.find(bad + ":4: [station] heihgt"), std::string::npos) << sub << r.err;
        EXPECT_TRUE(r.out.empty()) << sub;
    }
}

// The station and element files are the file's; options given on the command line win.
TEST_F(StationFileEverywhere, TheStationUsedIsTheFilesAndOptionsOverrideIt) {
    write(kParis);
    std::ofstream(dir_ + "/gstation/iss.toml") << "[elements]\nfiles = [\"iss.tle\"]\n";
    const std::string at = " --from 2018-01-21T00:00:00Z";
    struct Case {
        std::string args;
        double latitude;  // the station the report shows
    };
    for (const Case &c : {
             Case{"look --json --time 2018-01-21T00:00:00Z", 48.85},
             Case{"look --json --time 2018-01-21T00:00:00Z --station 10,20", 10.0},
             Case{"passes --json --sorted" + at, 48.85},
             Case{"passes --json --sorted --station -33.9,18.4" + at, -33.9},
             Case{"passes --json --sorted --config " + dir_ + "/gstation/iss.toml" + at, 52.0},
         }) {
        Outcome r = run(c.args);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_NEAR(stationLatitude(r.out), c.latitude, 1e-9) << c.args;
    }
    // The element sets: the file's one satellite, unless --elements names others.
    Outcome list = run("list --csv");
    EXPECT_NE(list.out.find("ISS (ZARYA)"), std::string::npos) << list.out << list.err;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
    Outcome all = run("convert --to tle --elements " + std::string(GS_SHARED_DATA_DIR) +
                      "/satellites-2018.tle");
    EXPECT_GT(std::count(all.out.begin(), all.out.end(), '\n'), 100) << all.err;
    Outcome track = run("track --simulate --speed 1000");
    EXPECT_NE(track.out.find("from 48.850° N, 2.350° E"), std::string::npos) << track.out;
}

// serve's dashboard shows the file's station.
TEST_F(StationFileEverywhere, TheDashboardShowsTheFilesStation) {
    write(kParis);
    const std::string out = dir_ + "/serve.out";
    Outcome r = shell("XDG_CONFIG_HOME='" + dir_ + "' '" + std::string(GSTATION_PROGRAM) +
                      "' serve --listen 127.0.0.1:0 >'" + out +
                      "' & pid=$!; for i in $(seq 300); do grep -q 'dashboard at' '" + out +
                      "' && break; sleep 0.1; done; url=$(sed -n 's/.*dashboard at "
                      "\\(http[^ ]*\\).*/\\1/p' '" +
                      out + "'); curl -s --max-time 30 \"${url}api/now\"; kill $pid; wait $pid");
    ASSERT_FALSE(r.out.empty()) << r.err;
    EXPECT_NEAR(stationLatitude(r.out), 48.85, 1e-9) << r.out;
}

// A subcommand that needs a table the file lacks says which; one that ignores a table says
// nothing of it.
TEST_F(StationFileEverywhere, AMissingTableIsNamedAnIgnoredOneIsNot) {
    write(kParis);
    for (const char *sub : {"rotctld", "rigctld"}) {
        Outcome r = run(sub);
        EXPECT_EQ(r.status, 1) << sub;
        const std::string table = std::string(sub) == "rotctld" ? "[rotator]" : "[rig]";
        EXPECT_NE(r.err.find("no " + table + " table"), std::string::npos) << sub << r.err;
    }
    write(std::string(kParis) +
          "[rig]\nport = \"COM2\"\nfamily = \"ascii\"\n[track]\nmin_elevation = 10\n");
    for (const char *args :
         {"look --time 2018-01-21T00:00:00Z", "passes --from 2018-01-21T00:00:00Z", "list --csv"}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << args << r.err;
        EXPECT_EQ(r.err.find("rig"), std::string::npos) << args << r.err;
        EXPECT_EQ(r.err.find("track"), std::string::npos) << args << r.err;
    }
}

// A mistyped subcommand or option gets the name it most likely meant; every error has one
// form and a usage error ends with status 2.
TEST(Program, MistypedWordsGetASuggestion) {
    struct Case {
        const char *args;
        const char *said;
    };
    for (Case c : {
             Case{"pases", "gstation: error: 'pases' is not a subcommand; did you mean passes?"},
             Case{"lok", "did you mean look?"},
             Case{"rotcltd", "did you mean rotctld?"},
             Case{"passes --satelite ISS",
                  "--satelite is not an option of passes; did you mean --sat?"},
             Case{"look --tiem now", "did you mean --time?"},
             Case{"passes --min-elev 10", "did you mean --min-el?"},
             Case{"track --rotater ad", "did you mean --rotator?"},
             Case{"passes --downlnik=145.8", "did you mean --downlink?"},
             Case{"passes --min-el 95", "gstation: error: --min-el: 95 is not from 0 to 90"},
             Case{"xyzzy", "'xyzzy' is not a subcommand (one of look, passes"},
             Case{"", "gstation: error: a subcommand is needed"},
         }) {
        Outcome r = gstation(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err.rfind("gstation: error: ", 0), 0u) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
    // A negative number is a value, not a mistyped option.
    Outcome south = gstation("look --station -33.9,18.4");
    EXPECT_EQ(south.status, 0) << south.err;
}

TEST(Program, VersionAndTheFirstLineOfHelp) {
    for (const char *flag : {"--version", "-V"}) {
        Outcome r = gstation(flag);
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.out, "gstation " GSTATION_VERSION "\n") << flag;
    }
    Outcome help = gstation("--help");
    EXPECT_EQ(help.out.rfind("gstation " GSTATION_VERSION ": ", 0), 0u) << help.out;
}
