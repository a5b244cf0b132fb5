// The dashboard's server over real sockets: its JSON answers, its event stream, its bounds,
// and what it does with requests that are malformed or too large.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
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
    // From `source` (another loopback address stands for another client) when given.
    explicit RawConnection(int port, const char *source = nullptr)
        : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, source, &from.sin_addr);
            bind(fd_, reinterpret_cast<sockaddr *>(&from), sizeof from);
        }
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
    // Sends `bytes` again and again until `total` are sent or the server takes no more
    // (closed, or nothing taken for 10 s); how many it took.
    std::size_t flood(const std::string &bytes, std::size_t total) {
        timeval bound{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        std::size_t sent = 0;
        while (sent < total) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }
    // Whether the server closed the connection (waits up to `bound`).
    bool closedWithin(std::chrono::milliseconds bound) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(bound.count())) <= 0) return false;
        char byte = 0;
        return recv(fd_, &byte, 1, MSG_PEEK) <= 0;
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

// The status codes of the answers in a stream of responses, in order (none of the bodies
// asked for holds a status line).
std::vector<int> statusesOf(const std::string &responses) {
    std::vector<int> statuses;
    for (std::size_t at = responses.find("HTTP/1.1 "); at != std::string::npos;
         at = responses.find("HTTP/1.1 ", at + 1))
        statuses.push_back(statusOf(responses.substr(at)));
    return statuses;
}

// A second server beside the fixture's, with limits of its own.
class ServingDashboard {
  public:
    ServingDashboard(DashboardApi &api, StatusFeed &feed, ServerLimits limits)
        : server_(api, feed, limits) {
        port_ = server_.bind(ListenAddress{"127.0.0.1", 0});
        serving_ = std::async(std::launch::async, [this] { return server_.run(); });
    }
    ~ServingDashboard() {
        server_.stop();
        serving_.wait_for(std::chrono::seconds(20));
    }
    int port() const { return port_; }

  private:
    DashboardServer server_;
    int port_ = 0;
    std::future<bool> serving_;
};

// A GET of /api/now on a new connection from `source`; the status of its answer, 0 for none
// within `bound`.
int getNowFrom(int port, const char *source, std::chrono::milliseconds bound) {
    RawConnection conn(port, source);
    conn.send("GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    return statusOf(conn.receive(bound, "\r\n\r\n"));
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
        limits.ioTimeout = 2s;
        limits.headerTimeout = 2s;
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

TEST_F(DashboardServerTest, AHeaderOfManyShortLinesIsRefusedWith431) {
    // Each line is short; only their sum is too large.
    std::string request = "GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; request.size() < 40000; ++i)
        request += fmt::format("X-Filler-{}: {}\r\n", i, std::string(1000, 'f'));
    RawConnection conn(port_);
    conn.send(request + "\r\n");
    EXPECT_EQ(statusOf(conn.receive(10s, "\r\n\r\n")), 431);
    EXPECT_TRUE(conn.closedWithin(10s));
    // Just under the bound is a request like any other.
    RawConnection fits(port_);
    fits.send("GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(15000, 'f') +
              "\r\n\r\n");
    EXPECT_EQ(statusOf(fits.receive(10s, "\r\n\r\n")), 200);
}

TEST_F(DashboardServerTest, AnEndlessHeaderIsNotKept) {
    // Hundreds of megabytes of header lines: the server stops taking them after its bound
    // (and what the kernels buffer), instead of keeping them all in memory.
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += fmt::format("X-Filler-{}: {}\r\n", i, std::string(1000, 'f'));
    RawConnection conn(port_);
    conn.send("GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const std::size_t taken = conn.flood(lines, 512u << 20);
    EXPECT_LT(taken, 64u << 20);
    EXPECT_EQ(getJson("/api/now")["time"], "2018-01-21T05:09:31Z");
}

TEST_F(DashboardServerTest, PipelinedRequestsAreEachAnsweredInTurn) {
    const std::string now = "GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    RawConnection conn(port_);
    conn.send(now + "GET /nothing.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + now +
              "GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    conn.receive(10s, "never: read until the server closes");
    EXPECT_EQ(statusesOf(conn.receive(0ms)), (std::vector<int>{200, 404, 200, 200}));
    // A refusal that ends the connection is the last answer, never a silent drop.
    RawConnection refused(port_);
    refused.send(now + "DELETE /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + now);
    refused.receive(10s, "never");
    EXPECT_EQ(statusesOf(refused.receive(0ms)), (std::vector<int>{200, 405}));
    EXPECT_TRUE(refused.closedWithin(1s));
}

TEST_F(DashboardServerTest, AHeaderThatDripsInIsClosedAtTheHeaderTimeOut) {
    // One byte every 100 ms: never idle, but the header is not whole within 2 s.
    RawConnection drip(port_);
    drip.send("GET /api/now HTTP/1.1\r\nX-Slow: ");
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        drip.send("s");
        closed = drip.closedWithin(100ms);
    }
    EXPECT_TRUE(closed) << "still open after 20 s";
}

// Raises the soft limit of open files to what the test needs, where the hard one allows.
bool openFilesAllowed(rlim_t needed) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= needed) return true;
    if (limit.rlim_max < needed) return false;
    limit.rlim_cur = needed;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST_F(DashboardServerTest, ThousandIdleAndFiftySlowConnectionsDelayNoOtherClient) {
    if (!openFilesAllowed(2400)) GTEST_SKIP() << "the open-file limit is below 2400";
    ServerLimits patient;
    patient.headerTimeout = 120s;  // none of them is dropped while the test runs
    ServingDashboard server(*api_, feed_, patient);
    std::vector<std::unique_ptr<RawConnection>> idle, slow;
    for (int i = 0; i < 1000; ++i) {  // 50 from each of 20 addresses
        std::string source = fmt::format("127.0.1.{}", 1 + i / 50);
        idle.push_back(std::make_unique<RawConnection>(server.port(), source.c_str()));
    }
    for (int i = 0; i < 50; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port(), "127.0.2.1"));
        slow.back()->send("GET /api/now HTTP/1.1\r\nX-Slow: ");
    }
    for (int round = 0; round < 3; ++round) {
        for (auto &c : slow)
            c->send("s");
        // Generous: it answers in milliseconds (bench/serve); a server of a thread per
        // connection took 54 s here.
        EXPECT_EQ(getNowFrom(server.port(), "127.0.0.2", 10s), 200) << round;
    }
    int held = 0;
    for (auto &c : idle)
        held += c->connected() && !c->closedWithin(0ms);
    EXPECT_EQ(held, 1000) << "the idle connections are held, not refused";
}

TEST_F(DashboardServerTest, ConnectionsAreBoundedPerAddressAndInTotal) {
    ServerLimits few;
    few.connectionsPerAddress = 3;
    few.maxConnections = 5;
    ServingDashboard server(*api_, feed_, few);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.1"));
    EXPECT_EQ(getNowFrom(server.port(), "127.0.0.1", 10s), 503);  // that address is full
    EXPECT_EQ(getNowFrom(server.port(), "127.0.0.2", 10s), 200);  // another is not
    for (int i = 0; i < 2; ++i)
        held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.3"));
    EXPECT_EQ(getNowFrom(server.port(), "127.0.0.4", 10s), 503);  // every place is taken
    held.front().reset();  // one leaves: its place is free again (bounded wait: 10 s)
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = getNowFrom(server.port(), "127.0.0.4", 10s);
        if (status != 200) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(status, 200);
}

TEST_F(DashboardServerTest, ABusyPortIsRefused) {
    DashboardServer second(*api_, feed_);
    try {
        second.bind(ListenAddress{"127.0.0.1", static_cast<uint16_t>(port_)});
        FAIL() << "a second server took a port in use";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), fmt::format("cannot listen on 127.0.0.1:{}: the address "
                                                     "is in use (is another server running?)",
                                                     port_));
    }
}

TEST_F(DashboardServerTest, HeadAnswersTheLengthWithoutTheBody) {
    RawConnection conn(port_);
    conn.send("HEAD /dashboard.js HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::string text = conn.receive(10s, "never");
    EXPECT_EQ(statusOf(text), 200);
    auto get = client_->Get("/dashboard.js");
    ASSERT_TRUE(get);
    EXPECT_THAT(text,
                ::testing::HasSubstr(fmt::format("Content-Length: {}\r\n", get->body.size())));
    EXPECT_TRUE(text.ends_with("\r\n\r\n")) << "a body came after the header";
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

}  // namespace
}  // namespace gstation
