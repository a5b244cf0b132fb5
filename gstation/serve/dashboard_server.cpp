#include "serve/dashboard_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>

#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "serve/embedded_files.h"

namespace gstation {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequestBody = 0;             // GET only: no request has a body
constexpr std::size_t kRequestsPerConnection = 100;    // then a keep-alive connection closes
constexpr std::chrono::milliseconds kStreamPoll{500};  // a stream checks its connection this often
constexpr std::chrono::milliseconds kEventSpacing{100};  // at most ten events a second per client

struct ContentType {
    std::string_view extension;
    const char *type;
};
constexpr std::array<ContentType, 5> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
}};

const char *contentTypeOf(std::string_view name) {
    for (const ContentType &c : kContentTypes) {
        if (name.ends_with(c.extension)) return c.type;
    }
    return "application/octet-stream";
}

// Connections wait here for one of a fixed set of workers. Bounded: when the queue is full,
// the accepting thread waits, and further clients wait in the kernel's listen backlog.
class BoundedTaskQueue : public httplib::TaskQueue {
  public:
    BoundedTaskQueue(std::size_t workers, std::size_t maxQueued) : maxQueued_(maxQueued) {
        for (std::size_t i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return jobs_.size() < maxQueued_ || shutdown_; });
        jobs_.push_back(std::move(fn));
        ready_.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            shutdown_ = true;
        }
        ready_.notify_all();
        room_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
                if (jobs_.empty()) return;  // shut down and nothing left: every socket closed
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            room_.notify_one();
            job();
        }
    }
    std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool shutdown_ = false;
};

struct StatusText {
    int status;
    const char *text;
};
constexpr std::array<StatusText, 8> kStatusTexts{{
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
}};

const char *statusText(int status) {
    for (const StatusText &s : kStatusTexts) {
        if (s.status == status) return s.text;
    }
    return status >= 500 ? "Server Error" : "Error";
}

// The Host header's name without its port: "localhost:8073" -> "localhost".
std::string hostName(const std::string &header) {
    if (header.starts_with("[")) {
        std::size_t close = header.find(']');
        return close == std::string::npos ? header : header.substr(1, close - 1);
    }
    return header.substr(0, header.find(':'));
}

}  // namespace

ListenAddress parseListenAddress(const std::string &text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw std::runtime_error(fmt::format("--listen '{}': expected HOST:PORT", text));
    std::string host = text.substr(0, colon);
    if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
    std::string_view portText = std::string_view(text).substr(colon + 1);
    int port = -1;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535) {
        throw std::runtime_error(fmt::format("--listen '{}': the port must be 0 to 65535", text));
    }
    in6_addr v6{};
    in_addr v4{};
    if (host != "localhost" && inet_pton(AF_INET, host.c_str(), &v4) != 1 &&
        inet_pton(AF_INET6, host.c_str(), &v6) != 1) {
        throw std::runtime_error(fmt::format(
            "--listen '{}': the host must be an IPv4 or IPv6 address or localhost", text));
    }
    return {host, port};
}

bool isLoopback(const std::string &host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return host == "::1" || host == "localhost";
}

struct DashboardServer::Impl {
    DashboardApi &api;
    StatusFeed &feed;
    ServerLimits limits;
    httplib::Server server;
    bool loopbackOnly = true;

    Impl(DashboardApi &a, StatusFeed &f, ServerLimits l) : api(a), feed(f), limits(l) {}
    void configure();
    void routes();
    httplib::Server::HandlerResponse screen(const httplib::Request &req, httplib::Response &res);
    void answer(const httplib::Request &req, httplib::Response &res,
                ApiAnswer (DashboardApi::*endpoint)(const Query &));
    void stream(httplib::Response &res);
};

void DashboardServer::Impl::configure() {
    std::size_t workers = limits.streamClients + limits.requestWorkers;
    std::size_t queued = limits.queuedConnections;
    server.new_task_queue = [workers, queued] { return new BoundedTaskQueue(workers, queued); };
    auto io = static_cast<time_t>(limits.ioTimeout.count());
    server.set_read_timeout(io, 0);
    server.set_write_timeout(io, 0);
    server.set_keep_alive_timeout(io);
    server.set_keep_alive_max_count(kRequestsPerConnection);
    server.set_payload_max_length(kMaxRequestBody);
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
    server.set_pre_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { return screen(req, res); });
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            res.set_content(fmt::format("{} {}\n", res.status, statusText(res.status)),
                            "text/plain");
    });
    server.set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            res.status = 500;
            res.set_content("500 internal error\n", "text/plain");
        });
    routes();
}

// Before any route: only reading, and on loopback only from pages of this machine's names
// (a page of another site that renames itself to 127.0.0.1 carries its own Host name).
httplib::Server::HandlerResponse DashboardServer::Impl::screen(const httplib::Request &req,
                                                               httplib::Response &res) {
    using R = httplib::Server::HandlerResponse;
    if (req.method != "GET" && req.method != "HEAD") {
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
        res.set_header("Connection", "close");  // any body it sent is not read
        return R::Handled;
    }
    std::string length = req.get_header_value("Content-Length");
    if (req.has_header("Transfer-Encoding") || (!length.empty() && length != "0")) {
        res.status = 413;
        res.set_header("Connection", "close");  // the body is not read
        res.set_content("413 this server takes no request bodies\n", "text/plain");
        return R::Handled;
    }
    if (loopbackOnly && req.has_header("Host") &&
        !isLoopback(hostName(req.get_header_value("Host")))) {
        res.status = 403;
        res.set_content("403 this dashboard answers only to localhost names\n", "text/plain");
        return R::Handled;
    }
    return R::Unhandled;
}

void DashboardServer::Impl::answer(const httplib::Request &req, httplib::Response &res,
                                   ApiAnswer (DashboardApi::*endpoint)(const Query &)) {
    try {
        ApiAnswer a = (api.*endpoint)(req.params);
        res.status = a.status;
        res.set_content(std::move(a.body), a.contentType.c_str());
    } catch (const RequestError &e) {
        res.status = e.status();
        res.set_content(fmt::format("{} {}\n", e.status(), e.what()), "text/plain");
    }
}

void DashboardServer::Impl::routes() {
    server.Get("/api/passes", [this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, &DashboardApi::passes);
    });
    server.Get("/api/now", [this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, &DashboardApi::now);
    });
    server.Get("/api/chart.svg", [this](const httplib::Request &req, httplib::Response &res) {
        answer(req, res, &DashboardApi::chart);
    });
    server.Get("/api/track",
               [this](const httplib::Request &, httplib::Response &res) { stream(res); });
    server.Get("/([a-z0-9_.-]*)", [](const httplib::Request &req, httplib::Response &res) {
        std::string name = req.matches[1].str();
        if (name.empty()) name = "index.html";
        const EmbeddedFile *file = findEmbeddedFile(name);
        if (!file) {
            res.status = 404;
            return;
        }
        res.set_content(file->data.data(), file->data.size(), contentTypeOf(name));
    });
}

namespace {

// One client of the event stream: what it has seen and when it last heard from us.
struct StreamClient {
    StatusFeed::Place place;
    std::uint64_t sequence = 0;
    SteadyClock::time_point start = SteadyClock::now();
    SteadyClock::time_point lastWrite = start;
    SteadyClock::time_point lastEvent{};
};

// One turn of a stream: the newest snapshot when there is one, a comment when the line has
// been quiet for a while, and the end when the client's time is up or the feed closed.
bool streamTurn(StatusFeed &feed, const ServerLimits &limits, StreamClient &c,
                httplib::DataSink &sink) {
    SteadyClock::time_point now = SteadyClock::now();
    if (feed.closed() || now - c.start >= limits.streamLifetime) {
        sink.done();
        return true;
    }
    // A loop that steps faster than a page can show is thinned out: the newest step wins.
    if (now - c.lastEvent < kEventSpacing)
        std::this_thread::sleep_for(kEventSpacing - (now - c.lastEvent));
    std::string text;
    if (auto s = feed.waitNewer(c.sequence, kStreamPoll)) {
        c.lastEvent = SteadyClock::now();
        c.sequence = s->sequence;
        text = fmt::format("id: {}\nevent: status\ndata: {}\n\n", s->sequence, s->json);
    } else if (now - c.lastWrite >= limits.keepAlive) {
        text = ": still here\n\n";
    } else {
        return sink.is_writable();  // a client that went away ends its stream
    }
    c.lastWrite = SteadyClock::now();
    return sink.write(text.data(), text.size());
}

}  // namespace

void DashboardServer::Impl::stream(httplib::Response &res) {
    StatusFeed::Place place = feed.join();
    if (!place) {
        res.status = 503;
        res.set_header("Retry-After", "10");
        res.set_content("503 too many event-stream clients; try again later\n", "text/plain");
        return;
    }
    auto client = std::make_shared<StreamClient>();
    client->place = std::move(place);
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, client](std::size_t offset, httplib::DataSink &sink) {
            if (offset == 0) {
                static constexpr std::string_view kRetry = "retry: 2000\n\n";
                if (!sink.write(kRetry.data(), kRetry.size())) return false;
            }
            return streamTurn(feed, limits, *client, sink);
        },
        [client](bool) { client->place.reset(); });
}

DashboardServer::DashboardServer(DashboardApi &api, StatusFeed &feed, ServerLimits limits)
    : impl_(std::make_unique<Impl>(api, feed, limits)) {
    impl_->configure();
}

DashboardServer::~DashboardServer() {
    stop();
}

int DashboardServer::bind(const ListenAddress &address) {
    impl_->loopbackOnly = isLoopback(address.host);
    if (address.host.find(':') != std::string::npos) impl_->server.set_address_family(AF_INET6);
    int port = address.port;
    bool bound = port == 0 ? (port = impl_->server.bind_to_any_port(address.host)) > 0
                           : impl_->server.bind_to_port(address.host, port);
    if (!bound) {
        throw std::runtime_error(
            fmt::format("cannot listen on {}:{} (in use, or not an address of this machine)",
                        address.host, address.port));
    }
    return port;
}

bool DashboardServer::run() {
    return impl_->server.listen_after_bind();
}

void DashboardServer::stop() {
    impl_->server.stop();
}

}  // namespace gstation
