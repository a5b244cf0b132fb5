// The program as a user runs it: built-in defaults, subcommands, formats and errors.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

// A status of -1 means that the shell could not be started or did not end by an exit; a program
// killed inside it usually shows as 128 plus the signal number.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command from /tmp, so nothing depends on the current folder.
Outcome shell(const std::string &command) {
    char errPath[] = "/tmp/gstation-test-XXXXXX";
    int fd = mkstemp(errPath);
    EXPECT_GE(fd, 0);
    close(fd);
    // The parentheses put the whole command, pipelines included, under one redirection, so the
    // errors of both programs in a pipe reach the file while the output goes to popen.
    std::string cmd = "cd /tmp && (" + command + ") 2>" + errPath;
    Outcome r{-1, "", ""};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Output is drained to its end before pclose waits, because a child that fills the pipe would
    // block until someone reads.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = slurp(errPath);
    std::remove(errPath);
    return r;
}

// The program path is quoted against blanks, but args goes to the shell as it stands, so a test
// can append a redirection or a pipe.
Outcome gstation(const std::string &args) {
    return shell(std::string("'") + GSTATION_PROGRAM + "' " + args);
}

// Without options the start time must come from the element sets and not from the clock, which
// keeps the expected text fixed. A geostationary satellite neither rises nor sets, so it is
// expected as a sentence instead of a pass.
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
    // The expected shift is -f * v / c, with f in Hz and v and c in km/s: 7 km/s of recession at
    // 145.8 MHz gives about -3404 Hz. The tolerance of 1e-6 Hz holds only if the JSON carries the
    // range rate at nearly full precision.
    EXPECT_NEAR(iss["doppler_shift_hz"].get<double>(),
                -145.8e6 * iss["range_rate_km_s"].get<double>() / 299792.458, 1e-6);
    EXPECT_GT(iss["height_km"].get<double>(), 350.0);
    EXPECT_LT(iss["height_km"].get<double>(), 450.0);
    EXPECT_LE(std::abs(j["sun"]["sub_latitude"].get<double>()), 23.5);
    EXPECT_EQ(j["time"], "2018-01-21T06:00:00Z");
}

TEST(Program, PassFormatsAndSkyChart) {
    std::string svg = "/tmp/gstation-test-chart.svg";
    Outcome json = gstation("passes --sat 25544 --days 2 --min-el 10 --json --svg " + svg +
                            " --svg-passes all");
    ASSERT_EQ(json.status, 0) << json.err;
    auto j = nlohmann::json::parse(json.out);
    ASSERT_FALSE(j["passes"].empty());
    for (const auto &p : j["passes"])
        EXPECT_GE(p["max_elevation"].get<double>(), 10.0);
    std::string chart = slurp(svg);
    std::size_t tracks = 0;
    // Stepping one past each match lets the next find move on; without it the loop would find the
    // same track forever.
    for (std::size_t at = 0; (at = chart.find("class=\"track\"", at)) != std::string::npos; ++at) {
        ++tracks;
    }
    EXPECT_EQ(tracks, j["passes"].size());
    std::remove(svg.c_str());

    Outcome csv = gstation("passes --sat 25544 --days 2 --min-el 10 --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("satellite,catalog,aos,", 0), 0u);
}

TEST(Program, ErrorsGoToStderrWithNonzeroStatus) {
    struct Case {
        const char *args;
        const char *message;
    };
    // Latitude 91 exceeds 90, and "52" has no longitude. nan compares false with any limit, so a
    // check of the form "below low or above high" would let it pass. Writes to /dev/full fail as
    // on a full disk, which tests an output failure in an otherwise good run.
    for (Case c :
         {Case{"passes --station 91,0", "latitude"}, Case{"passes --station 52", "LAT,LON"},
          Case{"look --sat NOSUCHSAT", "no satellite matches 'NOSUCHSAT'"},
          Case{"passes --tle /nonexistent/file.tle", "cannot read"},
          Case{"passes --from yesterday", "time 'yesterday'"}, Case{"passes --days 0", "--days"},
          Case{"passes --min-el nan", "--min-el"}, Case{"passes --json --csv", "excludes"},
          Case{"look --downlink -1", "--downlink"}, Case{"frobnicate", ""},
          Case{"passes >/dev/full", "cannot write the output"},
          Case{"look --json >/dev/full", "cannot write the output"}}) {
        Outcome r = gstation(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
}

TEST(Program, BadSetsInAFileAreNamedAndSkipped) {
    std::string path = "/tmp/gstation-test-sets.tle";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it.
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
    // forkpty makes a new terminal the child's stdin, stdout and stderr, so the program sees a
    // screen and both streams arrive mixed in one descriptor, which shell() could not show.
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        // One thread and two days of 979 satellites: a run long enough for the bar.
        execl(GSTATION_PROGRAM, GSTATION_PROGRAM, "passes", "--tle", sets.c_str(), "--from",
              "2018-01-21T00:00:00Z", "--days", "2", "--threads", "1", nullptr);
        // Reached only if execl fails. _exit leaves at once, without running the test program's
        // exit handlers or flushing its copied buffers a second time.
        _exit(127);
    }
    std::string screen;
    char buf[4096];
    // Linux reports the closed terminal as an error and not as end of file, so the loop stops at
    // -1 as well as at 0. Reading comes before waitpid, since a child blocked on a full terminal
    // would never exit.
    for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;)  // ends when the child exits
        screen.append(buf, static_cast<std::size_t>(n));
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen.substr(0, 500);
    std::size_t table = screen.find("Passes over");
    ASSERT_NE(table, std::string::npos);
    // If the word is nowhere, find gives npos, the largest value, so this also skips when no bar
    // was drawn at all.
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
    for (Case c : {Case{"--help", "passes"}, Case{"look --help", "--downlink"},
                   Case{"passes --help", "--min-el"}}) {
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
// Clang answers through __has_feature, where GCC defines the macros above. The test is nested
// because a compiler without __has_feature could not parse it within one condition.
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
    std::string path = "/tmp/gstation-test-iss.tle";
    std::ofstream(path) << kIssLines;
    const std::string passes = " passes --elements - --from 2018-01-21T00:00:00Z --csv";
    Outcome want = gstation("passes --elements " + path + " --from 2018-01-21T00:00:00Z --csv");
    ASSERT_EQ(want.status, 0) << want.err;
    for (const char *form : {"tle", "omm-csv", "omm-xml", "omm-json"}) {
        // gstation() puts the first program path in front; the second is quoted here. The status
        // of a pipe is that of its last command, so a failing convert shows through what passes
        // makes of its output.
        Outcome got = gstation(std::string("convert --to ") + form + " --elements " + path +
                               " | '" + GSTATION_PROGRAM + "'" + passes);
        EXPECT_EQ(got.status, 0) << form << got.err;
        EXPECT_EQ(got.out, want.out) << form;
    }
    std::remove(path.c_str());
}

TEST(Program, TwoLinesRefuseACatalogNumberBeyondAlphaFive) {
    std::string path = "/tmp/gstation-test-big.csv";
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

// A file of junk: one line says so, not one per line; a binary likewise.
TEST(Program, JunkFilesAreRefusedInOneLine) {
    std::string path = "/tmp/gstation-test-junk.txt";
    {
        std::ofstream junk(path);
        for (int i = 0; i < 1000000; ++i)
            junk << "x\n";
    }
    // /dev/zero has no end, so the program must give up on it without reading everything;
    // otherwise this test would hang.
    for (const std::string &file : {path, std::string("/dev/zero")}) {
        Outcome r = gstation("passes --elements " + file);
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_NE(r.err.find("is not element data"), std::string::npos) << r.err;
        EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 25) << r.err.substr(0, 2000);
    }
    std::remove(path.c_str());
}

// Streamed output holds the passes of the sorted list, satellite by satellite.
TEST(Program, StreamedOutputHasThePassesOfTheSortedList) {
    const std::string args = "passes --days 2 --station 52,4.5 --station 60,10 ";
    for (const char *form : {"--csv", "--json"}) {
        Outcome streamed = gstation(args + form);
        Outcome sorted = gstation(args + form + " --sorted");
        ASSERT_EQ(streamed.status, 0) << streamed.err;
        ASSERT_EQ(sorted.status, 0) << sorted.err;
        // If both orders were alike, the comparison below would say nothing about --sorted.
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
        // Sorting takes the order away but keeps duplicates, so a pass that is lost or written
        // twice still makes the lists differ.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        // Two empty lists would be equal too, so a fair number of passes is required as well.
        EXPECT_GT(a.size(), 50u);
        EXPECT_EQ(a, b) << form;
    }
}

// Thread creation refused under a memory limit (64 threads' stacks do not fit in 250 MB):
// the search goes on with the threads it has. Sanitizers reserve more than the limit.
TEST(Program, ThreadsTheSystemRefusesAreDoneWithout) {
    if (kSanitized) GTEST_SKIP() << "a memory limit leaves no room for the sanitizers' shadow";
    std::string sets = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";
    if (!std::ifstream(sets)) GTEST_SKIP() << sets << " not found";
    std::string args = " passes --elements " + sets + " --from 2018-01-21T00:00:00Z --csv";
    Outcome one = gstation(args + " --threads 1");
    ASSERT_EQ(one.status, 0) << one.err;
    for (const char *limit : {"1500000", "250000"}) {
        // ulimit acts in the shell of this one command and leaves the test process as it was. The
        // && keeps the program from running without a limit if the shell refuses to set it.
        Outcome limited = shell(std::string("ulimit -v ") + limit + " && '" + GSTATION_PROGRAM +
                                "'" + args + " --threads 1000");
        EXPECT_EQ(limited.status, 0) << limit << ": " << limited.err;
        EXPECT_EQ(limited.out, one.out) << limit;
    }
}

}  // namespace
