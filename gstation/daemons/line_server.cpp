#include "daemons/line_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gstation::daemons {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left + 1);
}

}  // namespace

LineServer::LineServer(Handler handle, Closed closed, ServerSettings settings, Kept kept)
    : handle_(std::move(handle)),
      closed_(std::move(closed)),
      settings_(std::move(settings)),
      kept_(std::move(kept)) {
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
    listener_ = openListener(address, 64, why);
    if (listener_ >= 0) port_ = boundPort(listener_);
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
    if (!makeRoom()) {
        close(descriptor);
        return;
    }
    Connection &connection = connections_.emplace_back();
    connection.descriptor = descriptor;
    connection.number = nextNumber_++;
    connection.lastLine = Clock::now().time_since_epoch().count();
    connection.thread = std::thread([this, &connection] {
        serve(connection);
        // The client sees the end now; the descriptor is closed once the thread is joined.
        shutdown(connection.descriptor, SHUT_RDWR);
        closed_(connection.number);
        connection.done = true;
    });
}

// Every place taken: the connection that has gone longest without a whole line gives its
// place to the new one, so that clients which hold places with silence or a byte now and
// then cannot lock the operator out. The connection holding control is never the one.
bool LineServer::makeRoom() {
    int open = 0;
    Connection *oldest = nullptr;
    for (Connection &c : connections_) {
        if (c.done || c.evicted) continue;
        ++open;
        if (kept_ && kept_(c.number)) continue;
        if (!oldest || c.lastLine.load() < oldest->lastLine.load()) oldest = &c;
    }
    if (open < settings_.maxConnections) return true;
    if (!oldest) return false;
    oldest->evicted = true;
    shutdown(oldest->descriptor, SHUT_RDWR);  // its thread sees the end of the stream at once
    return true;
}

void LineServer::reap(bool all) {
    for (auto c = connections_.begin(); c != connections_.end();) {
        if (all || c->done) {
            if (c->thread.joinable()) c->thread.join();
            close(c->descriptor);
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

    void add(std::string_view bytes, Clock::time_point now) {
        if (bytes.empty()) return;
        if (!started_) started_ = now;
        pending_.append(bytes);
        lastAdd_ = now;
    }

    // When the first byte of the line not yet whole came; nothing between lines.
    std::optional<Clock::time_point> started() const { return started_; }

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
                restart();
                continue;
            }
            if (end != std::string::npos && end <= maxLine_) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                restart();
                return line;
            }
            if (end == std::string::npos && pending_.size() <= maxLine_) return std::nullopt;
            skipping_ = true;  // too long, with or without its end yet
            refused = true;
            return std::nullopt;
        }
    }

  private:
    // A line has ended: what follows it came with the last bytes, or nothing is pending.
    void restart() {
        started_ = pending_.empty() ? std::nullopt : std::optional<Clock::time_point>(lastAdd_);
    }

    std::size_t maxLine_;
    std::string pending_;
    bool skipping_ = false;
    std::optional<Clock::time_point> started_;
    Clock::time_point lastAdd_{};
};

// Waits for the next bytes of a connection; bounded: false at the idle time-out, at the
// line time-out of an unfinished line, at a byte on the stop pipe and when the client has
// gone.
bool receive(int descriptor, int stopPipe, const ServerSettings &settings, LineAssembler &lines,
             Clock::time_point idleSince) {
    for (;;) {
        Clock::time_point deadline = idleSince + settings.idleTimeout;
        if (const std::optional<Clock::time_point> started = lines.started())
            deadline = std::min(deadline, *started + settings.lineTimeout);
        pollfd entries[2] = {{descriptor, POLLIN, 0}, {stopPipe, POLLIN, 0}};
        const int ready = poll(entries, 2, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (entries[1].revents & POLLIN) != 0) return false;
        char chunk[2048];
        const ssize_t got = recv(descriptor, chunk, sizeof chunk, 0);
        if (got == 0) return false;  // the client went away; a half line is dropped with it
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return false;
        }
        lines.add(std::string_view(chunk, static_cast<std::size_t>(got)), Clock::now());
        return true;
    }
}

}  // namespace

void LineServer::serve(Connection &connection) {
    const int descriptor = connection.descriptor;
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
            connection.lastLine = Clock::now().time_since_epoch().count();
            const LineAnswer answer = handle_(connection.number, *line);
            if (!sendAll(descriptor, answer.text) || answer.close) return;
        }
        if (!receive(descriptor, stopPipe_[0], settings_, lines, idleSince)) return;
        idleSince = Clock::now();
    }
}

}  // namespace gstation::daemons
