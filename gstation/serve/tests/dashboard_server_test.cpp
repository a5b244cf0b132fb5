// The dashboard's server over real sockets: its JSON answers, its event stream, its bounds,
// and what it does with requests that are malformed or too large.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "elements/catalogue.h"
#include "elements/utc_time.h"
#include "serve/dashboard_server.h"

namespace gstation {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kNoaa19 = 33591;
constexpr const char *kNoaa19Aos = "2018-01-21T05:19:33Z";  // its first pass after the epoch
constexpr const char *kNoaa19Tca = "2018-01-21T05:26:54Z";

UnixTime iso(const char *text) {
    std::string why;
    return parseIsoTime(text, why).value();
}

// A raw connection, for requests no well-behaved client would send.
class RawConnection {
  public:
    explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) close(fd_);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return connected_; }
    // Closes at once with a reset, as a client that crashed or lost its network.
    void reset() {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(fd_);
        fd_ = -1;
    }
    void send(const std::string &bytes) {
        // The server may close before taking it all (an oversized request): that is fine.
        (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // What arrives until `until` is in it, the peer closes, or `timeout` passes.
    std::string receive(std::chrono::milliseconds timeout, const std::string &until = "") {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (!until.empty() && text_.find(until) != std::string::npos) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            text_.append(buf, static_cast<std::size_t>(n));
        }
        return text_;
    }

  private:
    int fd_;
    bool connected_ = false;
    std::string text_;
};

// The status code of the first response line, or 0 when none arrived.
int statusOf(const std::string &response) {
    if (!response.starts_with("HTTP/1.1 ") || response.size() < 12) return 0;
    return std::stoi(response.substr(9, 3));
}

class DashboardServerTest : public ::testing::Test {
  protected:
    static constexpr std::size_t kStreamClients = 2;

    void SetUp() override {
        // As on a terminal, whatever the shell that started the tests ignores.
        std::signal(SIGPIPE, SIG_DFL);
        Catalogue cat = builtinCatalogue();
        api_ = std::make_unique<DashboardApi>(
            DashboardSource{cat.sets, Station{52.0, 4.5, 10.0}, cat.source,
                            [this] { return now_.load(); }, 1.0, false});
        ServerLimits limits;
        limits.streamClients = kStreamClients;
        limits.requestWorkers = 4;
        limits.queuedConnections = 8;
        limits.ioTimeout = 2s;
        server_ = std::make_unique<DashboardServer>(*api_, feed_, limits);
        port_ = server_->bind(ListenAddress{"127.0.0.1", 0});
        serving_ = std::async(std::launch::async, [this] { return server_->run(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(10, 0);
        // Ready when it answers (bounded: 10 s).
        for (int i = 0; i < 200 && !client_->Get("/api/now"); ++i)
            std::this_thread::sleep_for(50ms);
    }
    void TearDown() override {
        feed_.close();
        server_->stop();
        ASSERT_EQ(serving_.wait_for(20s), std::future_status::ready);
    }

    json getJson(const std::string &path) {
        auto r = client_->Get(path);
        EXPECT_TRUE(r) << path;
        if (!r) return {};
        EXPECT_EQ(r->status, 200) << path << ": " << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
        return json::parse(r->body);
    }

    std::atomic<UnixTime> now_{iso("2018-01-21T05:09:31Z")};
    StatusFeed feed_{kStreamClients};
    std::unique_ptr<DashboardApi> api_;
    std::unique_ptr<DashboardServer> server_;
    int port_ = 0;
    std::future<bool> serving_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(DashboardServerTest, PassesCoverTheNextDayFromThePresentMinute) {
    json j = getJson("/api/passes");
    EXPECT_EQ(j["from"], "2018-01-21T05:09:00Z");  // the present, to the minute
    EXPECT_EQ(j["to"], "2018-01-22T05:09:00Z");
    ASSERT_GE(j["passes"].size(), 50u);
    const json &first = j["passes"][0];
    EXPECT_EQ(first["satellite"], "NOAA 19");
    EXPECT_EQ(first["aos"], kNoaa19Aos);
    EXPECT_TRUE(first["visible"]);
    std::string previous;
    for (const json &p : j["passes"]) {
        EXPECT_LE(previous, p["aos"].get<std::string>());  // ISO texts sort as times
        previous = p["aos"];
        EXPECT_GE(p["los"].get<std::string>(), "2018-01-21T05:09:00Z");
        EXPECT_LE(p["aos"].get<std::string>(), "2018-01-22T05:09:00Z");
    }
}

TEST_F(DashboardServerTest, ShorterWindowIsTheStartOfTheLongerOne) {
    json day = getJson("/api/passes?from=2018-01-21T05:09:31Z");
    json hours = getJson("/api/passes?from=2018-01-21T05:09:31Z&hours=3");
    ASSERT_FALSE(hours["passes"].empty());
    ASSERT_LT(hours["passes"].size(), day["passes"].size());
    for (std::size_t i = 0; i < hours["passes"].size(); ++i) {
        const json &a = hours["passes"][i], &b = day["passes"][i];
        for (const char *key : {"satellite", "aos", "tca", "los", "visible"})
            EXPECT_EQ(a[key], b[key]) << i << " " << key;
        EXPECT_NEAR(a["max_elevation"].get<double>(), b["max_elevation"].get<double>(), 0.01);
    }
}

TEST_F(DashboardServerTest, NowAtCulminationAgreesWithThePassSearch) {
    json passes = getJson("/api/passes");
    const json &pass = passes["passes"][0];
    now_ = iso(kNoaa19Tca);
    json j = getJson("/api/now?catalog=" + std::to_string(kNoaa19));
    ASSERT_EQ(j["satellites"].size(), 1u);
    const json &look = j["satellites"][0];
    EXPECT_EQ(j["time"], kNoaa19Tca);
    EXPECT_NEAR(look["elevation"].get<double>(), pass["max_elevation"].get<double>(), 0.05);
    EXPECT_NEAR(look["azimuth"].get<double>(), pass["tca_azimuth"].get<double>(), 0.5);
    EXPECT_EQ(getJson("/api/now")["satellites"].size(), 13u);  // every built-in set
}

TEST_F(DashboardServerTest, ChartIsWellFormedSvgOfThatPass) {
    auto r = client_->Get(std::string("/api/chart.svg?catalog=33591&aos=") + kNoaa19Aos);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/svg+xml");
    xmlDocPtr doc = xmlReadMemory(r->body.data(), static_cast<int>(r->body.size()), "chart.svg",
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr);
    xmlFreeDoc(doc);
    EXPECT_THAT(r->body, ::testing::HasSubstr(std::string("data-aos=\"") + kNoaa19Aos));
    EXPECT_THAT(r->body, ::testing::HasSubstr("class=\"track\""));
    // An AOS a second off still names the pass.
    auto near = client_->Get("/api/chart.svg?catalog=33591&aos=2018-01-21T05:19:34Z");
    ASSERT_TRUE(near);
    EXPECT_EQ(near->status, 200);
}

TEST_F(DashboardServerTest, PageAndItsFilesAreServed) {
    struct Case {
        const char *path;
        const char *type;
    };
    for (Case c : {Case{"/", "text/html; charset=utf-8"},
                   Case{"/dashboard.js", "text/javascript; charset=utf-8"},
                   Case{"/dashboard.css", "text/css; charset=utf-8"}}) {
        auto r = client_->Get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 200) << c.path;
        EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_FALSE(r->body.empty());
    }
}

TEST_F(DashboardServerTest, BadRequestsGetTheirStatus) {
    struct Case {
        const char *method;
        const char *path;
        int status;
    };
    const Case cases[] = {
        {"GET", "/api/passes?hours=0", 400},
        {"GET", "/api/passes?hours=73", 400},
        {"GET", "/api/passes?hours=nan", 400},
        {"GET", "/api/passes?hours=1&hours=2", 400},
        {"GET", "/api/passes?from=yesterday", 400},
        {"GET", "/api/passes?from=1800-01-01", 400},
        {"GET", "/api/passes?from=2099-12-31T23:00:00Z", 400},  // the window ends after 2099
        {"GET", "/api/now?catalog=abc", 400},
        {"GET", "/api/now?catalog=99999", 404},
        {"GET", "/api/chart.svg", 400},
        {"GET", "/api/chart.svg?catalog=33591", 400},
        {"GET", "/api/chart.svg?catalog=-5&aos=2018-01-21T05:19:33Z", 400},
        {"GET", "/api/chart.svg?catalog=33591&aos=2018-01-21T05:00:00Z", 404},  // no pass then
        {"GET", "/nothing.html", 404},
        {"GET", "/../../etc/passwd", 404},
        {"GET", "/assets/../CMakeLists.txt", 404},
        {"POST", "/api/now", 405},
        {"PUT", "/", 405},
        {"DELETE", "/api/track", 405},
        {"OPTIONS", "/api/passes", 405},
    };
    for (const Case &c : cases) {
        RawConnection conn(port_);
        conn.send(fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
                              c.method, c.path));
        std::string answer = conn.receive(10s, "\r\n\r\n");
        EXPECT_EQ(statusOf(answer), c.status) << c.method << " " << c.path << "\n" << answer;
    }
}

TEST_F(DashboardServerTest, OtherHostNamesAreRefusedOnLoopback) {
    // A page of another site whose name was made to point at 127.0.0.1 sends its own name.
    httplib::Headers foreign{{"Host", "attacker.example:8073"}};
    auto r = client_->Get("/api/passes", foreign);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    for (const char *host : {"localhost:8073", "127.0.0.1", "[::1]:8073"}) {
        auto ok = client_->Get("/api/now", httplib::Headers{{"Host", host}});
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->status, 200) << host;
    }
}

TEST_F(DashboardServerTest, EventStreamSendsEachNewSnapshot) {
    feed_.publish(R"({"n":1})");
    RawConnection conn(port_);
    conn.send("GET /api/track HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string text = conn.receive(10s, "data: {\"n\":1}\n\n");
    EXPECT_EQ(statusOf(text), 200);
    EXPECT_THAT(text, ::testing::HasSubstr("Content-Type: text/event-stream"));
    EXPECT_THAT(text, ::testing::HasSubstr("id: 1\nevent: status\ndata: {\"n\":1}\n\n"));
    feed_.publish(R"({"n":2})");
    feed_.publish(R"({"n":3})");  // a slow client may skip to the newest
    text = conn.receive(10s, "data: {\"n\":3}\n\n");
    EXPECT_THAT(text, ::testing::HasSubstr("id: 3\nevent: status\ndata: {\"n\":3}\n\n"));
}

TEST_F(DashboardServerTest, ClientsThatVanishDoNotEndTheProgram) {
    feed_.publish(R"({"n":0})");
    for (int i = 0; i < 3; ++i) {
        RawConnection stream(port_);
        stream.send("GET /api/track HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_THAT(stream.receive(10s, "data: "), ::testing::HasSubstr("event: status"));
        stream.reset();
        RawConnection big(port_);  // gone before its answer is written
        big.send("GET /api/passes?hours=72 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        big.reset();
        for (int n = 1; n <= 5; ++n) {  // writes into the closed stream
            feed_.publish(fmt::format(R"({{"n":{}}})", n));
            std::this_thread::sleep_for(120ms);
        }
    }
    EXPECT_EQ(getJson("/api/now")["time"], "2018-01-21T05:09:31Z");
}

TEST_F(DashboardServerTest, EventStreamClientsAreBounded) {
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (std::size_t i = 0; i < kStreamClients; ++i) {
        streams.push_back(std::make_unique<RawConnection>(port_));
        streams.back()->send("GET /api/track HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(statusOf(streams.back()->receive(10s, "\r\n\r\n")), 200);
    }
    RawConnection extra(port_);
    extra.send("GET /api/track HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(statusOf(extra.receive(10s, "\r\n\r\n")), 503);
    // The other endpoints still answer while the streams are full.
    EXPECT_EQ(getJson("/api/now")["time"], "2018-01-21T05:09:31Z");
    // A client that leaves gives its place back (noticed within the poll interval).
    streams.pop_back();
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        RawConnection again(port_);
        again.send("GET /api/track HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        status = statusOf(again.receive(10s, "\r\n\r\n"));
        if (status != 200) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(status, 200);
}

// Requests no browser sends; each one gets a 4xx answer or a closed connection.
std::vector<std::string> hostileRequests() {
    return {
        "garbage\r\n\r\n",
        std::string(64, '\0') + "\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
        "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n",
        "GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\nxx",
        "POST /api/passes HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000000\r\n\r\n" +
            std::string(100000, 'p'),
        "GET /api/passes?from=%ZZ&hours=%00 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /api/passes HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
        "fffffffffffffffff\r\n",
        "GET /api/track HTTP/1.1\r\n",  // never finished
    };
}

TEST_F(DashboardServerTest, BurstOfHostileRequestsLeavesItAnswering) {
    std::vector<std::future<std::string>> answers;
    for (int round = 0; round < 3; ++round) {
        for (const std::string &request : hostileRequests()) {
            answers.push_back(std::async(std::launch::async, [this, request] {
                RawConnection conn(port_);
                if (!conn.connected()) return std::string("not connected");
                conn.send(request);
                return conn.receive(15s, "\r\n\r\n");
            }));
        }
    }
    for (auto &a : answers) {
        std::string text = a.get();
        int status = statusOf(text);
        EXPECT_TRUE(status == 0 || (status >= 400 && status < 500)) << text.substr(0, 200);
        EXPECT_NE(text, "not connected");
    }
    // Idle connections that never send a byte are dropped after the read timeout.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(std::make_unique<RawConnection>(port_));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(getJson("/api/now")["time"], "2018-01-21T05:09:31Z");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(DashboardServerTest, StopEndsOpenStreams) {
    RawConnection conn(port_);
    conn.send("GET /api/track HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(statusOf(conn.receive(10s, "\r\n\r\n")), 200);
    server_->stop();
    EXPECT_EQ(serving_.wait_for(20s), std::future_status::ready);
}

TEST(StatusFeedTest, WaitReturnsOnlyNewerSnapshots) {
    StatusFeed feed(1);
    EXPECT_FALSE(feed.waitNewer(0, 10ms));  // nothing published yet: times out
    feed.publish("a");
    feed.publish("b");
    auto s = feed.waitNewer(0, 10ms);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sequence, 2u);
    EXPECT_EQ(s->json, "b");
    EXPECT_FALSE(feed.waitNewer(2, 10ms));
}

TEST(StatusFeedTest, PublishAndCloseWakeWaiters) {
    StatusFeed feed(1);
    auto waiting = std::async(std::launch::async, [&] { return feed.waitNewer(0, 60s); });
    std::this_thread::sleep_for(20ms);
    feed.publish("x");
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get()->json, "x");
    auto closing = std::async(std::launch::async, [&] { return feed.waitNewer(1, 60s); });
    std::this_thread::sleep_for(20ms);
    feed.close();
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(closing.get());
    EXPECT_FALSE(feed.join());  // a closed feed takes no clients
}

TEST(StatusFeedTest, PlacesAreBoundedAndGivenBack) {
    StatusFeed feed(2);
    auto a = feed.join(), b = feed.join();
    EXPECT_TRUE(a && b);
    EXPECT_FALSE(feed.join());
    a.reset();
    EXPECT_EQ(feed.clients(), 1u);
    EXPECT_TRUE(feed.join());
}

TEST(ListenAddressTest, ParsesAndRefuses) {
    struct Case {
        const char *text;
        const char *host;  // nullptr: refused
        int port;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1:8073", "127.0.0.1", 8073, true},
        {"127.1.2.3:0", "127.1.2.3", 0, true},
        {"localhost:80", "localhost", 80, true},
        {"[::1]:8073", "::1", 8073, true},
        {"0.0.0.0:8073", "0.0.0.0", 8073, false},
        {"192.168.1.20:8080", "192.168.1.20", 8080, false},
        {"[::]:8073", "::", 8073, false},
        {"127.0.0.1", nullptr, 0, false},
        {"127.0.0.1:", nullptr, 0, false},
        {"127.0.0.1:65536", nullptr, 0, false},
        {"127.0.0.1:-1", nullptr, 0, false},
        {"127.0.0.1:80x", nullptr, 0, false},
        {":8073", nullptr, 0, false},
        {"example.com:80", nullptr, 0, false},
        {"300.1.1.1:80", nullptr, 0, false},
    };
    for (const Case &c : cases) {
        if (!c.host) {
            EXPECT_THROW(parseListenAddress(c.text), std::runtime_error) << c.text;
            continue;
        }
        ListenAddress a = parseListenAddress(c.text);
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        EXPECT_EQ(isLoopback(a.host), c.loopback) << c.text;
    }
}

}  // namespace
}  // namespace gstation
