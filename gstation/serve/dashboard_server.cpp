#include "serve/dashboard_server.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "serve/dashboard_routes.h"

namespace gstation {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kRequestsPerConnection = 100;         // then a keep-alive connection closes
constexpr std::chrono::milliseconds kEventSpacing{100};  // at most ten events a second
constexpr std::chrono::milliseconds kAcceptPause{100};   // after running out of descriptors
constexpr std::chrono::milliseconds kLingerTime{1000};   // reading what a refused client sends
constexpr std::size_t kLingerBytes = 256 * 1024;         // ... up to this much
constexpr int kBacklog = 1024;
constexpr rlim_t kSpareDescriptors = 64;  // for the program's files beside the connections

constexpr std::array<std::pair<const char *, const char *>, 4> kDefaultFields{{
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
}};

// The answer to a client that finds every place taken: written at once if the socket takes
// it, never waited for.
constexpr std::string_view kFull =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 36\r\n"
    "Retry-After: 10\r\nConnection: close\r\n\r\n503 too many connections; try later\n";

// As many connections as the process may open descriptors for, raising its soft limit to
// the hard one where that is lower than `wanted`.
std::size_t descriptorBound(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
    const rlim_t need = static_cast<rlim_t>(wanted) + kSpareDescriptors;
    if (limit.rlim_cur < need && limit.rlim_cur != RLIM_INFINITY) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= need) return wanted;
    return limit.rlim_cur > kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : 1;
}

}  // namespace

class DashboardSession;

struct DashboardServer::Impl {
    DashboardApi &api;
    StatusFeed &feed;
    ServerLimits limits;
    asio::io_context loop{1};
    tcp::acceptor acceptor{loop};
    asio::steady_timer tick{loop};
    asio::steady_timer acceptPause{loop};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    asio::thread_pool workers;
    // Every open connection, and how many come from each address (touched by the loop only).
    std::unordered_map<DashboardSession *, std::shared_ptr<DashboardSession>> sessions;
    std::map<std::string, std::size_t> perAddress;
    std::size_t maxConnections;
    bool loopbackOnly = true;
    bool stopping = false;

    Impl(DashboardApi &a, StatusFeed &f, ServerLimits l)
        : api(a),
          feed(f),
          limits(l),
          workers(std::max<std::size_t>(1, l.requestWorkers)),
          maxConnections(descriptorBound(l.maxConnections)) {}
    ~Impl();
    void acceptNext();
    void admit(tcp::socket socket);
    void onTick();
    void shutdown();
    void forget(DashboardSession *session);
};

// One connection: its requests read one at a time (pipelined ones in turn), each answered
// before the next is read, or the event stream once it asks for it.
class DashboardSession : public std::enable_shared_from_this<DashboardSession> {
  public:
    DashboardSession(DashboardServer::Impl &server, tcp::socket socket, std::string peer)
        : server_(server),
          limits_(server.limits),
          socket_(std::move(socket)),
          peer_(std::move(peer)),
          deadline_(socket_.get_executor()),
          buffer_(server.limits.maxHeader + 1024) {}

    const std::string &peer() const { return peer_; }
    bool streaming() const { return streaming_; }
    void start() { readNext(); }
    void close();
    void streamTurn(SteadyClock::time_point now);
    void respond(HttpAnswer answer);

  private:
    void readNext();
    void readHeader();
    void onHeader(beast::error_code error);
    void dispatch();
    void compute(Endpoint endpoint, Query query);
    void linger();
    void startStream();
    void watchPeer();
    void writeStream(std::string text);
    void closeWithin(std::chrono::milliseconds bound);

    DashboardServer::Impl &server_;
    const ServerLimits &limits_;
    tcp::socket socket_;
    std::string peer_;
    asio::steady_timer deadline_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    // The answer being written, which owns (or shares) the text the response's body spans.
    HttpAnswer answer_;
    http::response<http::span_body<const char>> response_;
    std::array<char, 512> scratch_{};
    std::size_t lingered_ = 0;
    unsigned served_ = 0;
    bool closed_ = false;
    bool head_ = false;
    bool keepAlive_ = false;
    // The event stream.
    bool streaming_ = false;
    bool writing_ = false;
    StatusFeed::Place place_;
    std::uint64_t sequence_ = 0;
    SteadyClock::time_point streamStart_{}, lastWrite_{};
    std::string streamOut_;
};

// Bounded: the connection is closed when `bound` passes before the deadline is moved again.
void DashboardSession::closeWithin(std::chrono::milliseconds bound) {
    deadline_.expires_after(bound);
    deadline_.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error) self->close();
    });
}

void DashboardSession::close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    socket_.close(ignored);
    deadline_.cancel();
    place_.reset();
    server_.forget(this);  // may end this object: the last statement
}

// An idle connection waits for its first byte without a buffer, so that it costs a socket and
// this object only; the header's time runs from now.
void DashboardSession::readNext() {
    if (closed_) return;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.maxHeader));
    closeWithin(limits_.headerTimeout);
    if (buffer_.size() > 0) {  // a pipelined request is there already
        readHeader();
        return;
    }
    buffer_.shrink_to_fit();
    socket_.async_wait(tcp::socket::wait_read,
                       [self = shared_from_this()](beast::error_code error) {
                           if (error) return self->close();
                           self->readHeader();
                       });
}

void DashboardSession::readHeader() {
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->onHeader(error);
                            });
}

void DashboardSession::onHeader(beast::error_code error) {
    if (closed_) return;
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        HttpAnswer a = errorAnswer(431, "431 the request's header is too large\n");
        a.close = true;
        return respond(std::move(a));
    }
    if (error == http::error::end_of_stream || error == asio::error::eof ||
        error == asio::error::connection_reset || error == asio::error::operation_aborted)
        return close();
    if (error) {
        HttpAnswer a = errorAnswer(400);
        a.close = true;
        return respond(std::move(a));
    }
    dispatch();
}

void DashboardSession::dispatch() {
    deadline_.cancel();
    ++served_;
    const auto &request = parser_->get();
    head_ = request.method() == http::verb::head;
    keepAlive_ = request.keep_alive() && served_ < kRequestsPerConnection;
    const auto text = [](beast::string_view v) { return std::string_view(v.data(), v.size()); };
    const auto field = [&](http::field f) {
        const auto it = request.find(f);
        return it == request.end() ? std::string_view{} : text(it->value());
    };
    RequestHead head;
    head.method = text(request.method_string());
    head.target = text(request.target());
    head.version = request.version();
    head.hasHost = request.find(http::field::host) != request.end();
    head.host = field(http::field::host);
    head.contentLength = field(http::field::content_length);
    head.hasTransferEncoding = request.find(http::field::transfer_encoding) != request.end();
    Route route = routeRequest(head, server_.loopbackOnly);
    if (route.kind == Route::Stream) return startStream();
    if (route.kind == Route::Compute) return compute(route.endpoint, std::move(route.query));
    respond(std::move(route.answer));
}

// The endpoints search passes and draw charts: that happens on a worker, and the loop goes on
// with the other connections meanwhile. The worker holds the connection only weakly, so a
// connection closed meanwhile (or the server stopped) just drops the answer.
void DashboardSession::compute(Endpoint endpoint, Query query) {
    std::weak_ptr<DashboardSession> weak = weak_from_this();
    DashboardServer::Impl *server = &server_;
    asio::post(server_.workers, [server, weak, endpoint, query = std::move(query)] {
        HttpAnswer answer = computeAnswer(server->api, endpoint, query);
        asio::post(server->loop, [weak, answer = std::move(answer)]() mutable {
            if (std::shared_ptr<DashboardSession> self = weak.lock())
                self->respond(std::move(answer));
        });
    });
}

void DashboardSession::respond(HttpAnswer answer) {
    if (closed_) return;
    const bool closing = answer.close || !keepAlive_;
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(answer.status));
    for (const auto &[name, value] : kDefaultFields)
        response_.set(name, value);
    response_.set(http::field::content_type, answer.contentType);
    for (const auto &[name, value] : answer.fields)
        response_.set(name, value);
    answer_ = std::move(answer);
    const std::string &body = answer_.sharedBody ? *answer_.sharedBody : answer_.body;
    response_.body() = {body.data(), body.size()};
    response_.prepare_payload();
    if (head_) response_.body() = {};  // the length stays that of the body not sent
    response_.keep_alive(!closing);
    closeWithin(limits_.ioTimeout);
    http::async_write(socket_, response_,
                      [self = shared_from_this(), closing](beast::error_code error, std::size_t) {
                          self->response_ = {};
                          self->answer_ = {};
                          if (error) return self->close();
                          if (closing) return self->linger();
                          self->readNext();
                      });
}

// After a refusal: the answer is sent, then what the client still sends is read and dropped
// for a moment, so that closing with unread bytes does not reset the connection before the
// client has read the answer. Bounded in time and in bytes.
void DashboardSession::linger() {
    if (lingered_ == 0) {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        closeWithin(kLingerTime);
    }
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code error, std::size_t n) {
                                self->lingered_ += n + 1;
                                if (error || self->lingered_ > kLingerBytes) return self->close();
                                self->linger();
                            });
}

void DashboardSession::startStream() {
    place_ = server_.feed.join();
    if (!place_) {
        HttpAnswer a = errorAnswer(503, "503 too many event-stream clients; try again later\n");
        a.fields.emplace_back("Retry-After", "10");
        return respond(std::move(a));
    }
    std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
    for (const auto &[name, value] : kDefaultFields)
        header += fmt::format("{}: {}\r\n", name, value);
    header += "X-Accel-Buffering: no\r\nConnection: close\r\n\r\n";  // the stream ends at the close
    if (head_) {
        streamOut_ = std::move(header);
        asio::async_write(
            socket_, asio::buffer(streamOut_),
            [self = shared_from_this()](beast::error_code, std::size_t) { self->linger(); });
        return;
    }
    streaming_ = true;
    streamStart_ = SteadyClock::now();
    writeStream(header + "retry: 2000\n\n");
    watchPeer();
}

// What a stream's client sends is read and dropped: its end closes the stream at once.
void DashboardSession::watchPeer() {
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                if (error) return self->close();
                                self->watchPeer();
                            });
}

void DashboardSession::writeStream(std::string text) {
    writing_ = true;
    lastWrite_ = SteadyClock::now();
    streamOut_ = std::move(text);
    asio::async_write(socket_, asio::buffer(streamOut_),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                          self->writing_ = false;
                          if (error) self->close();
                      });
}

// One turn of a stream: the newest snapshot when there is one, a comment when the line has
// been quiet for a while, and the end when the client's time is up or the feed closed. A
// client still reading the last event skips to the newest; one that reads nothing for the
// I/O time-out is dropped.
void DashboardSession::streamTurn(SteadyClock::time_point now) {
    if (closed_) return;
    if (writing_) {
        if (now - lastWrite_ >= limits_.ioTimeout) close();
        return;
    }
    if (server_.feed.closed() || now - streamStart_ >= limits_.streamLifetime) return close();
    if (std::optional<StatusFeed::Snapshot> s = server_.feed.waitNewer(sequence_, 0ms)) {
        sequence_ = s->sequence;
        writeStream(fmt::format("id: {}\nevent: status\ndata: {}\n\n", s->sequence, s->json));
    } else if (now - lastWrite_ >= limits_.keepAlive) {
        writeStream(": still here\n\n");
    }
}

DashboardServer::Impl::~Impl() {
    workers.join();  // an answer being computed ends; its result is dropped
    sessions.clear();
}

void DashboardServer::Impl::acceptNext() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (stopping || error == asio::error::operation_aborted) return;
        if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
            error == asio::error::no_memory) {
            // Bounded: tries again after a pause instead of spinning on the full table.
            acceptPause.expires_after(kAcceptPause);
            acceptPause.async_wait([this](beast::error_code e) {
                if (!e) acceptNext();
            });
            return;
        }
        if (!error) admit(std::move(socket));
        acceptNext();
    });
}

void DashboardServer::Impl::admit(tcp::socket socket) {
    beast::error_code error;
    const tcp::endpoint remote = socket.remote_endpoint(error);
    if (error) return;
    std::string peer = remote.address().to_string();
    std::size_t &fromPeer = perAddress[peer];
    if (sessions.size() >= maxConnections || fromPeer >= limits.connectionsPerAddress) {
        if (fromPeer == 0) perAddress.erase(peer);
        socket.non_blocking(true, error);
        socket.write_some(asio::buffer(kFull.data(), kFull.size()), error);
        return;  // the socket closes here
    }
    ++fromPeer;
    auto session = std::make_shared<DashboardSession>(*this, std::move(socket), std::move(peer));
    sessions.emplace(session.get(), session);
    session->start();
}

void DashboardServer::Impl::forget(DashboardSession *session) {
    const auto it = sessions.find(session);
    if (it == sessions.end()) return;
    std::shared_ptr<DashboardSession> keep = std::move(it->second);  // ends after the bookkeeping
    sessions.erase(it);
    const auto count = perAddress.find(keep->peer());
    if (count != perAddress.end() && --count->second == 0) perAddress.erase(count);
}

void DashboardServer::Impl::onTick() {
    tick.expires_after(kEventSpacing);
    tick.async_wait([this](beast::error_code error) {
        if (error || stopping) return;
        std::vector<std::shared_ptr<DashboardSession>> streams;
        for (const auto &[key, session] : sessions) {
            if (session->streaming()) streams.push_back(session);
        }
        const SteadyClock::time_point now = SteadyClock::now();
        for (const std::shared_ptr<DashboardSession> &s : streams)
            s->streamTurn(now);
        onTick();
    });
}

void DashboardServer::Impl::shutdown() {
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    tick.cancel();
    acceptPause.cancel();
    std::vector<std::shared_ptr<DashboardSession>> all;
    for (const auto &[key, session] : sessions)
        all.push_back(session);
    for (const std::shared_ptr<DashboardSession> &s : all)
        s->close();
    busy.reset();
}

DashboardServer::DashboardServer(DashboardApi &api, StatusFeed &feed, ServerLimits limits)
    : impl_(std::make_unique<Impl>(api, feed, limits)) {}

DashboardServer::~DashboardServer() = default;

int DashboardServer::bind(const ListenAddress &address) {
    std::string why;
    const int listener = openListener(address, kBacklog, why);
    if (listener < 0) throw std::runtime_error(why);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &size);
    beast::error_code error;
    impl_->acceptor.assign(bound.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listener, error);
    if (error) {
        ::close(listener);
        throw std::runtime_error("cannot listen on " + formatAddress(address.host, address.port) +
                                 ": " + error.message());
    }
    impl_->loopbackOnly = isLoopback(address.host);
    return boundPort(listener);
}

bool DashboardServer::run() {
    if (!impl_->acceptor.is_open()) return false;
    impl_->busy.emplace(impl_->loop.get_executor());
    impl_->acceptNext();
    impl_->onTick();
    impl_->loop.run();
    return true;
}

void DashboardServer::stop() {
    asio::post(impl_->loop, [impl = impl_.get()] { impl->shutdown(); });
}

}  // namespace gstation
