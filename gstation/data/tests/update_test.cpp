// gstation update against a server of the test's own on loopback: every answer a provider
// may give, the cache that never loses what worked, the two-hour rule, and the subcommands
// that then use today's sets and transmitters.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "elements/catalogue.h"
#include "elements/omm.h"
#include "serve/dashboard_api.h"
#include "test_support.h"

namespace gstation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;
using test_support::fileText;

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// No proxy between the program and the test's server, whatever the machine sets: these
// come before the inherited variables, and an empty one means none.
const std::vector<std::string> kNoProxy{"http_proxy=", "https_proxy=", "HTTPS_PROXY=", "all_proxy=",
                                        "ALL_PROXY=",  "no_proxy=*",   "NO_PROXY=*"};

// A set's epoch moved to `t` (its elements otherwise as they were).
ElementSet movedTo(ElementSet s, UnixTime t) {
    auto day = static_cast<std::int64_t>(std::floor(t / 86400.0));
    CivilDate date = civilFromDays(day);
    s.epochYear = date.year;
    s.epochDay =
        (t - static_cast<double>(daysFromCivil({date.year, 1, 1})) * 86400.0) / 86400.0 + 1.0;
    s.line1.clear();
    s.line2.clear();
    return s;
}

// Transmitters in SatNOGS DB's layout: for the ISS a dead entry and a beacon listed before
// the repeater a track must take, and one satellite of six digits.
const char *kTransmitters = R"([
 {"uuid": "dead1", "description": "Old packet radio", "alive": false, "type": "Transceiver",
  "uplink_low": 145800000, "uplink_high": null, "downlink_low": 145800000, "downlink_high": null,
  "mode": "AFSK", "invert": false, "baud": 1200, "norad_cat_id": 25544, "status": "inactive"},
 {"uuid": "beacon1", "description": "Test telemetry beacon", "alive": true, "type": "Transmitter",
  "uplink_low": null, "uplink_high": null, "downlink_low": 145825000, "downlink_high": null,
  "mode": "FM", "invert": false, "baud": null, "norad_cat_id": 25544, "status": "active"},
 {"uuid": "repeater1", "description": "Test FM repeater", "alive": true, "type": "Transceiver",
  "uplink_low": 145990000, "uplink_high": null, "downlink_low": 437800000, "downlink_high": null,
  "mode": "FM", "invert": false, "baud": null, "norad_cat_id": 25544, "status": "active"},
 {"uuid": "new1", "description": "New satellite beacon", "alive": true, "type": "Transmitter",
  "uplink_low": null, "uplink_high": null, "downlink_low": 436500000, "downlink_high": null,
  "mode": "CW", "invert": false, "baud": null, "norad_cat_id": 123456, "status": "active"}
])";

class Update : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new test_support::TemporaryFolder("gstation-update");
        root_ = folder_->path();
        fs::create_directories(root_ / "served");
        std::string why = makeServedFiles();
        if (!why.empty()) {
            skip_ = why;
            return;
        }
        bool tls = makeCertificate();
        std::vector<std::string> args{"/usr/bin/python3", GS_FIXTURE_SERVER,
                                      (root_ / "served").string()};
        if (tls) {
            args.push_back((root_ / "cert.pem").string());
            args.push_back((root_ / "key.pem").string());
        }
        server_ = new ChildProcess;
        server_->start(args, root_ / "server.out", root_ / "server.err");
        eventually([&] { return fileText(root_ / "server.out").find('\n') != std::string::npos; },
                   60s);
        std::istringstream(fileText(root_ / "server.out")) >> port_ >> tlsPort_;
        if (port_ == 0) skip_ = "the test server did not start: " + fileText(root_ / "server.err");
    }
    static void TearDownTestSuite() {
        delete server_;  // stops the server
        server_ = nullptr;
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        cache_ = root_ / ("cache-" + std::to_string(++runs_));
        setMode("ok");
    }

    static void writeServed(const std::string &name, const std::string &text) {
        folder_->write("served/" + name, text);
    }

    static std::string makeServedFiles() {
        Catalogue shared;
        try {
            shared = loadCatalogue(std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle");
        } catch (const std::exception &e) {
            return e.what();
        }
        UnixTime t = currentTime() - 6 * 3600.0;  // fetched this morning, as it were
        std::vector<ElementSet> amateur, weather, iss;
        for (const ElementSet &s : shared.sets) {
            int n = s.catalogNumber;
            if (n == 25544 || n == 7530 || n == 24278 || n == 39444 || n == 27607)
                amateur.push_back(movedTo(s, t));
            if (n == 25338 || n == 28654 || n == 33591) weather.push_back(movedTo(s, t));
            if (n == 25544) iss.push_back(movedTo(s, t));
        }
        if (amateur.size() != 5 || weather.size() != 3)
            return "the shared sets lack some satellites";
        ElementSet fresh = amateur.front();  // a new object, its number of six digits
        fresh.name = "NEWSAT 1";
        fresh.catalogNumber = 123456;
        fresh.objectId = "2026-201A";
        fresh.meanAnomaly += 90;
        amateur.push_back(fresh);
        writeServed("amateur.json", ommJson(amateur));
        writeServed("weather.json", ommCsv(weather));  // CSV, told by its content
        writeServed("catnr-25544.json", ommJson(iss));
        writeServed("transmitters.json", kTransmitters);
        return "";
    }

    // A self-signed certificate for 127.0.0.1; false (the TLS cases skip) without openssl.
    static bool makeCertificate() {
        std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            (root_ / "key.pem").string() + "' -out '" + (root_ / "cert.pem").string() +
            "' >/dev/null 2>&1";
        return test_support::runCommand(command).status == 0;
    }

    static std::string base() { return "http://127.0.0.1:" + std::to_string(port_); }

    // A request of the test's own to its server (curl, never through a proxy).
    static std::string ask(const std::string &path) {
        test_support::CommandRun r =
            test_support::runCommand("curl -s --max-time 30 --noproxy '*' '" + base() + path + "'");
        EXPECT_EQ(r.status, 0) << path << ": " << r.errors;
        return r.output;
    }
    static void setMode(const std::string &mode) { ask("/mode?set=" + mode); }

    // What the server was asked so far.
    static nlohmann::json served() { return nlohmann::json::parse(ask("/requests")); }
    static std::size_t gpRequests() {
        std::size_t n = 0;
        nlohmann::json all = served();
        for (const auto &r : all["requests"])
            n += r["path"].get<std::string>().starts_with("/gp.php");
        return n;
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> env{
            "XDG_CACHE_HOME=" + cache_.string(),
            "XDG_CONFIG_HOME=" + (root_ / "no-config").string(),
            "GSTATION_CELESTRAK_GP=" + base() + "/gp.php",
            "GSTATION_TRANSMITTERS_URL=" + base() + "/files/transmitters.json",
            "GSTATION_FETCH_SECONDS=4",
            "GSTATION_FETCH_MAX_BYTES=1000000",
            "GSTATION_LOCK_SECONDS=60"};
        env.insert(env.end(), kNoProxy.begin(), kNoProxy.end());
        return env;
    }

    std::unique_ptr<ChildProcess> start(std::vector<std::string> args,
                                        const std::string &name = "run") {
        args.insert(args.begin(), GSTATION_PROGRAM);
        auto child = std::make_unique<ChildProcess>();
        std::string file = name + std::to_string(runs_);
        EXPECT_TRUE(
            child->start(args, root_ / (file + ".out"), root_ / (file + ".err"), environment()));
        return child;
    }
    struct Outcome {
        int status;
        std::string out, err;
    };
    Outcome gstation(const std::vector<std::string> &args) {
        auto child = start(args);
        int status = child->wait(90s);
        return Outcome{status, child->output(), child->errors()};
    }

    // Moves every time in the index back by `seconds`, as if the last update were that old.
    void ageIndex(double seconds) {
        fs::path path = cache_ / "gstation" / "index.json";
        nlohmann::json j = nlohmann::json::parse(fileText(path));
        for (auto &s : j["sources"]) {
            s["fetched"] = s["fetched"].get<double>() - seconds;
            s["requested"] = s["requested"].get<double>() - seconds;
        }
        std::ofstream(path, std::ios::binary) << j.dump();
    }
    fs::path cached(const std::string &key) const { return cache_ / "gstation" / "elements" / key; }

    static inline test_support::TemporaryFolder *folder_ = nullptr;
    static inline fs::path root_;
    static inline ChildProcess *server_ = nullptr;
    static inline int port_ = 0, tlsPort_ = 0;
    static inline std::string skip_;
    static inline int runs_ = 0;
    fs::path cache_;
};

TEST_F(Update, WithoutSourcesFetchesAmateurWeatherAndTheTransmitters) {
    Outcome r = gstation({"update"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "amateur: 6 sets")) << r.out;
    EXPECT_TRUE(has(r.out, "weather: 3 sets")) << r.out;
    EXPECT_TRUE(has(r.out, "\ntransmitters: 4 transmitters")) << r.out;
    Outcome list = gstation({"list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    auto j = nlohmann::json::parse(list.out);
    EXPECT_EQ(j["satellites"].size(), 9u);
    ASSERT_EQ(j["sources"].size(), 3u);
    EXPECT_LT(j["sources"][0]["age_hours"].get<double>(), 1.0);
    EXPECT_TRUE(has(gstation({"list"}).out, "amateur: 6 sets, fetched"));
    EXPECT_FALSE(has(list.err, "built-in"));
}

// Every way a provider can fail: the update says so, naming the source, and the copy of the
// last good fetch stays byte for byte and in use.
TEST_F(Update, AFailedFetchKeepsTheLastGoodCopyInUse) {
    const struct {
        const char *mode;
        const char *said;
    } cases[] = {
        {"403", "HTTP 403 (Forbidden: you have been asking too often)"},
        {"404", "HTTP 404"},
        {"500", "HTTP 500"},
        {"loop", "more than 5 redirects"},
        {"html", "refused"},
        {"truncated", "refused: the answer is cut short"},
        {"zero", "refused: it holds no element sets"},
        {"big", "larger than the bound of 1000000 bytes"},
        {"slow", "no complete answer within 4 s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        cache_ = root_ / ("cache-" + std::to_string(++runs_));
        setMode("ok");
        ASSERT_EQ(gstation({"update", "amateur"}).status, 0);
        std::string good = fileText(cached("celestrak-group-amateur"));
        ageIndex(3 * 3600.0);
        setMode(c.mode);
        Outcome r = gstation({"update", "amateur"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "amateur: failed:")) << r.out;
        EXPECT_TRUE(has(r.out, c.said)) << r.out;
        EXPECT_TRUE(has(r.out, "the copy fetched 3.0 h ago stays in use (6 sets)")) << r.out;
        EXPECT_EQ(fileText(cached("celestrak-group-amateur")), good);
        Outcome list = gstation({"list", "--sat", "123456"});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_TRUE(has(list.out, "NEWSAT 1")) << list.out;
        EXPECT_TRUE(has(list.out, "the last update failed")) << list.out;
    }
}

TEST_F(Update, ASecondFetchSendsTheValidatorsAndAnUnchangedSourceCostsA304) {
    ASSERT_EQ(gstation({"update", "amateur"}).status, 0);
    ageIndex(3 * 3600.0);
    Outcome r = gstation({"update", "amateur"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "amateur: unchanged since the last fetch (6 sets)")) << r.out;
    auto requests = served()["requests"];
    ASSERT_FALSE(requests.empty());
    EXPECT_FALSE(requests.back()["if_none_match"].get<std::string>().empty());
    EXPECT_EQ(gstation({"list", "--sat", "ISS"}).status, 0);
}

TEST_F(Update, WithinTwoHoursNoRequestIsMadeAndWithinTenMinutesNotEvenForced) {
    ASSERT_EQ(gstation({"update", "amateur"}).status, 0);
    std::size_t before = gpRequests();
    Outcome again = gstation({"update", "amateur"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(has(again.out, "amateur: skipped: fetched")) << again.out;
    EXPECT_TRUE(has(again.out, "every two hours (--force to ask now)")) << again.out;
    Outcome forced = gstation({"update", "amateur", "--force"});
    EXPECT_TRUE(has(forced.out, "within ten minutes, even with --force")) << forced.out;
    EXPECT_EQ(gpRequests(), before);
    ageIndex(20 * 60.0);  // twenty minutes later --force asks
    Outcome later = gstation({"update", "amateur", "--force"});
    EXPECT_TRUE(has(later.out, "amateur: unchanged")) << later.out;
    EXPECT_EQ(gpRequests(), before + 1);
}

// Killed while the body comes in: nothing of it is kept, the old copy is used and the next
// update works.
TEST_F(Update, AnUpdateKilledMidDownloadLeavesTheOldCacheInUse) {
    ASSERT_EQ(gstation({"update", "amateur"}).status, 0);
    std::string good = fileText(cached("celestrak-group-amateur"));
    std::string index = fileText(cache_ / "gstation" / "index.json");
    ageIndex(3 * 3600.0);
    index = fileText(cache_ / "gstation" / "index.json");
    setMode("hold");
    int held = served()["held"].get<int>();
    auto update = start({"update", "amateur"});
    ASSERT_TRUE(eventually([&] { return served()["held"].get<int>() > held; }, 60s));
    update->signal(SIGKILL);
    EXPECT_EQ(update->wait(60s), 128 + SIGKILL);
    EXPECT_EQ(fileText(cached("celestrak-group-amateur")), good);
    EXPECT_EQ(fileText(cache_ / "gstation" / "index.json"), index);
    Outcome list = gstation({"list", "--sat", "ISS"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(has(list.out, "cached amateur")) << list.out;
    setMode("ok");
    Outcome next = gstation({"update", "amateur"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    for (const auto &e : fs::recursive_directory_iterator(cache_))
        EXPECT_FALSE(e.path().filename().string().starts_with(".partial")) << e.path();
}

TEST_F(Update, TwoUpdatesAtOnceFetchOnceAndLeaveOneWholeCopy) {
    setMode("pieces");  // each answer takes about a second
    std::size_t before = gpRequests();
    auto first = start({"update", "amateur"}, "first");
    auto second = start({"update", "amateur"}, "second");
    ASSERT_EQ(first->wait(90s), 0) << first->output() << first->errors();
    ASSERT_EQ(second->wait(90s), 0) << second->output() << second->errors();
    EXPECT_EQ(gpRequests(), before + 1) << served().dump() << first->output() << second->output();
    EXPECT_NE(has(first->output(), "skipped"), has(second->output(), "skipped"))
        << first->output() << second->output();
    auto index = nlohmann::json::parse(fileText(cache_ / "gstation" / "index.json"));
    EXPECT_EQ(index["sources"].size(), 1u);
    Outcome list = gstation({"list", "--json"});
    EXPECT_EQ(nlohmann::json::parse(list.out)["satellites"].size(), 6u);
}

TEST_F(Update, HttpsToASelfSignedServerIsRefusedUnlessItsCertificateIsGiven) {
    if (tlsPort_ == 0) GTEST_SKIP() << "no openssl to make a certificate";
    std::string url = "https://127.0.0.1:" + std::to_string(tlsPort_) + "/files/amateur.json";
    Outcome refused = gstation({"update", url});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.out, "failed:")) << refused.out;
    EXPECT_TRUE(has(refused.out, "certificate")) << refused.out;
    EXPECT_TRUE(has(refused.out, "no copy of it is held")) << refused.out;
    Outcome accepted = gstation({"update", url, "--cacert", (root_ / "cert.pem").string()});
    EXPECT_EQ(accepted.status, 0) << accepted.out << accepted.err;
    EXPECT_TRUE(has(accepted.out, "6 sets")) << accepted.out;
}

TEST_F(Update, SourcesAreGroupsCatalogNumbersOrUrlsAndNothingElse) {
    Outcome number = gstation({"update", "25544"});
    EXPECT_EQ(number.status, 0) << number.out << number.err;
    EXPECT_TRUE(has(number.out, "25544: 1 sets")) << number.out;
    Outcome url = gstation({"update", base() + "/files/weather.json"});
    EXPECT_TRUE(has(url.out, "weather.json: 3 sets")) << url.out;
    Outcome bad = gstation({"update", "no such group"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(has(bad.err, "is not a CelesTrak group name")) << bad.err;
    Outcome ftp = gstation({"update", "--transmitters", "ftp://127.0.0.1/x", "amateur"});
    EXPECT_EQ(ftp.status, 2);
    // The station file's [data] names the sources of a plain update.
    fs::create_directories(root_ / "config" / "gstation");
    folder_->write("config/station.toml", "[data]\nsources = [\"25544\"]\ntransmitters = \"" +
                                              base() + "/files/transmitters.json\"\n");
    Outcome file = gstation({"update", "--config", (root_ / "config" / "station.toml").string()});
    EXPECT_TRUE(has(file.out, "25544: skipped")) << file.out;
    EXPECT_TRUE(has(file.out, "transmitters.json: 4 transmitters")) << file.out;
    EXPECT_FALSE(has(file.out, "amateur")) << file.out;
}

// After an update the subcommands use today's sets without the warnings of old ones, the
// transmitters come from the served list, and a track names the frequencies it took.
TEST_F(Update, TheSubcommandsThenUseTodaysSetsAndTransmitters) {
    ASSERT_EQ(gstation({"update"}).status, 0);
    Outcome passes = gstation({"passes", "--sat", "ISS", "--from", "now"});
    ASSERT_EQ(passes.status, 0) << passes.err;
    EXPECT_FALSE(has(passes.err, "warning")) << passes.err;
    EXPECT_FALSE(has(passes.err, "built-in")) << passes.err;
    EXPECT_TRUE(has(passes.out, "Element sets: cached amateur")) << passes.out;

    Outcome list = gstation({"transmitters", "--sat", "ISS"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(has(list.out, "Test FM repeater")) << list.out;
    EXPECT_TRUE(has(list.out, "Test telemetry beacon")) << list.out;
    EXPECT_FALSE(has(list.out, "Old packet radio")) << list.out;  // not alive
    EXPECT_TRUE(has(gstation({"transmitters", "--sat", "ISS", "--all"}).out, "Old packet radio"));
    auto j = nlohmann::json::parse(gstation({"transmitters", "--sat", "123456", "--json"}).out);
    ASSERT_EQ(j["transmitters"].size(), 1u);
    EXPECT_EQ(j["transmitters"][0]["downlink_low"], 436500000.0);

    Outcome doppler = gstation({"passes", "--sat", "ISS", "--from", "now", "--doppler"});
    ASSERT_EQ(doppler.status, 0) << doppler.err;
    EXPECT_TRUE(has(doppler.err, "'Test FM repeater'")) << doppler.err;
    EXPECT_TRUE(has(doppler.out, "Frequencies to dial in MHz")) << doppler.out;
}

TEST_F(Update, ATrackTakesTheFirstTwoWayTransmitterOrTheOneAskedFor) {
    ASSERT_EQ(gstation({"update"}).status, 0);
    fs::create_directories(root_ / "pin");
    folder_->write("pin/station.toml", "[transmitters]\n\"ISS (ZARYA)\" = \"beacon\"\n");
    const struct {
        std::vector<std::string> extra;
        const char *said;
    } cases[] = {
        {{}, "'Test FM repeater' (Transceiver)"},
        {{"--transmitter", "telemetry"}, "'Test telemetry beacon' (Transmitter)"},
        {{"--config", (root_ / "pin" / "station.toml").string()}, "'Test telemetry beacon'"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"track", "--simulate", "--sat", "ISS", "--speed", "100000"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome r = gstation(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, std::string("Frequencies of ISS (ZARYA) (25544): ") + c.said))
            << r.out;
    }
    Outcome none = gstation({"track", "--simulate", "--sat", "ISS", "--transmitter", "nothing"});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(has(none.err, "transmitter 'nothing' names none of ISS (ZARYA)")) << none.err;
}

// The dashboard shows how old the sets are, and warns when they are older than a few days.
TEST(DashboardDataAge, SinceTheFetchElseSinceTheNewestEpoch) {
    Catalogue cat = builtinCatalogue();
    UnixTime now = currentTime();
    const struct {
        std::optional<UnixTime> fetched;
        bool stale;
    } cases[] = {{now - 2 * 3600.0, false}, {now - 5 * 86400.0, true}, {std::nullopt, true}};
    for (const auto &c : cases) {
        DashboardApi api(DashboardSource{cat.sets, Station{52.0, 4.5, 10.0}, cat.source,
                                         [] { return 1516512414.0; }, 1.0, false, c.fetched});
        auto j = nlohmann::json::parse(api.passes({}).text());
        EXPECT_EQ(j["data_stale"], c.stale);
        EXPECT_EQ(j["data_fetched"].is_null(), !c.fetched);
        double hours = j["data_age_hours"].get<double>();
        double want = c.fetched ? (now - *c.fetched) / 3600 : 0.0;
        if (c.fetched) {
            EXPECT_NEAR(hours, want, 0.1);
        } else {
            EXPECT_GT(hours, 8 * 365 * 24.0);  // the sets of 2018
        }
    }
}

}  // namespace
}  // namespace gstation
