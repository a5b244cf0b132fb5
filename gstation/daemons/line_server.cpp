#include "daemons/line_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace gstation::daemons {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const char *end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || next != end || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left + 1);
}

}  // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text, uint16_t defaultPort,
                                                std::string &why) {
    ListenAddress address{"", defaultPort};
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1) {
            why = "an IPv6 address needs its closing bracket";
            return std::nullopt;
        }
        address.host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            why = "expected :PORT after the bracketed address";
            return std::nullopt;
        }
        if (!rest.empty()) port = rest.substr(1);
    } else {
        const std::size_t colon = text.find(':');
        if (colon != std::string_view::npos &&
            text.find(':', colon + 1) != std::string_view::npos) {
            why = "write an IPv6 address in brackets: [::1]:4533";
            return std::nullopt;
        }
        address.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) port = text.substr(colon + 1);
        if (colon != std::string_view::npos && port.empty()) port = "x";  // "host:" is wrong
    }
    if (address.host.empty()) {
        why = "no host";
        return std::nullopt;
    }
    if (!port.empty()) {
        const std::optional<uint16_t> number = parsePort(port);
        if (!number) {
            why = "the port is not a number of 0 to 65535";
            return std::nullopt;
        }
        address.port = *number;
    }
    return address;
}

LineServer::LineServer(Handler handle, Closed closed, ServerSettings settings)
    : handle_(std::move(handle)), closed_(std::move(closed)), settings_(std::move(settings)) {
    if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe_[0] = stopPipe_[1] = -1;
}

LineServer::~LineServer() {
    stop();
    reap(true);
    if (listener_ >= 0) close(listener_);
    for (const int end : stopPipe_) {
        if (end >= 0) close(end);
    }
}

bool LineServer::listen(const ListenAddress &address, std::string &why) {
    const std::string where = address.host + ":" + std::to_string(address.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int error = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found)) {
        why = where + ": " + gai_strerror(error);
        return false;
    }
    why = where + ": no address";
    for (const addrinfo *a = found; a != nullptr && listener_ < 0; a = a->ai_next) {
        const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int on = 1;
        if (s >= 0) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (s >= 0 && bind(s, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s, 64) == 0) {
            listener_ = s;
            sockaddr_storage bound{};
            socklen_t size = sizeof bound;
            getsockname(s, reinterpret_cast<sockaddr *>(&bound), &size);
            char service[16] = "";
            getnameinfo(reinterpret_cast<sockaddr *>(&bound), size, nullptr, 0, service,
                        sizeof service, NI_NUMERICSERV);
            port_ = parsePort(service).value_or(0);
        } else if (s >= 0) {
            why = where + ": " + std::strerror(errno);
            close(s);
        }
    }
    freeaddrinfo(found);
    return listener_ >= 0;
}

void LineServer::stop() noexcept {
    if (stopPipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(stopPipe_[1], &byte, 1);
    }
}

void LineServer::run() {
    // Bounded waits: the loop looks at the stop pipe and the finished connections every
    // second even when nobody connects.
    for (;;) {
        pollfd entries[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = poll(entries, 2, 1000);
        if (ready > 0 && (entries[1].revents & POLLIN) != 0) break;
        if (ready > 0 && (entries[0].revents & POLLIN) != 0) acceptOne();
        reap(false);
    }
    reap(true);
}

void LineServer::acceptOne() {
    const int descriptor = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (descriptor < 0) return;
    if (static_cast<int>(connections_.size()) >= settings_.maxConnections) {
        close(descriptor);
        return;
    }
    Connection &connection = connections_.emplace_back();
    const int number = nextNumber_++;
    connection.thread = std::thread([this, descriptor, number, &connection] {
        serve(descriptor, number);
        close(descriptor);
        closed_(number);
        connection.done = true;
    });
}

void LineServer::reap(bool all) {
    for (auto c = connections_.begin(); c != connections_.end();) {
        if (all || c->done) {
            if (c->thread.joinable()) c->thread.join();
            c = connections_.erase(c);
        } else {
            ++c;
        }
    }
}

bool LineServer::sendAll(int descriptor, std::string_view text) {
    const Clock::time_point deadline = Clock::now() + settings_.sendTimeout;
    while (!text.empty()) {
        const ssize_t sent = send(descriptor, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd entry{descriptor, POLLOUT, 0};
        if (poll(&entry, 1, millisecondsUntil(deadline)) == 0) return false;
    }
    return true;
}

}  // namespace gstation::daemons

namespace gstation::daemons {

namespace {

// The bytes of one connection on their way to becoming lines.
class LineAssembler {
  public:
    explicit LineAssembler(std::size_t maxLine) : maxLine_(maxLine) {}

    void add(std::string_view bytes) { pending_.append(bytes); }

    // The next complete line, without its newline; "refused" is set instead for a line
    // longer than the bound, whose bytes are dropped up to its newline.
    std::optional<std::string> next(bool &refused) {
        refused = false;
        for (;;) {
            // A carriage return alone ends a line too, as Hamlib's daemons take it.
            const std::size_t end = pending_.find_first_of("\r\n");
            if (skipping_) {
                if (end == std::string::npos) {
                    pending_.clear();
                    return std::nullopt;
                }
                pending_.erase(0, end + 1);
                skipping_ = false;
                continue;
            }
            if (end != std::string::npos && end <= maxLine_) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            if (end == std::string::npos && pending_.size() <= maxLine_) return std::nullopt;
            skipping_ = true;  // too long, with or without its end yet
            refused = true;
            return std::nullopt;
        }
    }

  private:
    std::size_t maxLine_;
    std::string pending_;
    bool skipping_ = false;
};

}  // namespace

void LineServer::serve(int descriptor, int number) {
    LineAssembler lines(settings_.maxLine);
    Clock::time_point idleSince = Clock::now();
    for (;;) {
        // Answer every complete line before reading more.
        for (;;) {
            bool refused = false;
            const std::optional<std::string> line = lines.next(refused);
            if (refused) {
                if (!sendAll(descriptor, settings_.tooLongAnswer)) return;
                continue;
            }
            if (!line) break;
            const LineAnswer answer = handle_(number, *line);
            if (!sendAll(descriptor, answer.text) || answer.close) return;
        }
        // Bounded: the connection ends after the idle time-out or at stop().
        pollfd entries[2] = {{descriptor, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = poll(entries, 2, millisecondsUntil(idleSince + settings_.idleTimeout));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (entries[1].revents & POLLIN) != 0) return;
        char chunk[2048];
        const ssize_t got = recv(descriptor, chunk, sizeof chunk, 0);
        if (got == 0) return;  // the client went away; a half line is dropped with it
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return;
        }
        lines.add(std::string_view(chunk, static_cast<std::size_t>(got)));
        idleSince = Clock::now();
    }
}

}  // namespace gstation::daemons
