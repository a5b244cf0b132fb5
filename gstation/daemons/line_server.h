// A TCP server of text lines: one thread a connection, a bound on the line length, an idle
// time-out, and a stop that is safe from a signal handler. What a line means is the
// handler's business.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace gstation::daemons {

// Where to listen: an IPv4 literal, a bracketed IPv6 literal or a name, and a port.
struct ListenAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
};

// "HOST:PORT", "[V6]:PORT" or "HOST" (the default port); nullopt with why set otherwise.
std::optional<ListenAddress> parseListenAddress(std::string_view text, uint16_t defaultPort,
                                                std::string &why);

struct LineAnswer {
    std::string text;    // sent back as it is; may be empty
    bool close = false;  // end the connection after sending it
};

struct ServerSettings {
    std::chrono::milliseconds idleTimeout{60000};  // a connection silent this long is closed
    std::size_t maxLine = 1024;                    // longer lines are refused and skipped
    std::string tooLongAnswer;                     // sent once for each line refused so
    int maxConnections = 200;                      // further connections are closed at once
    std::chrono::milliseconds sendTimeout{5000};   // a client that reads nothing is dropped
};

class LineServer {
  public:
    // handle runs on the connection's thread, for each line without its newline; closed
    // runs once when a connection has ended. Connections are numbered from 1.
    using Handler = std::function<LineAnswer(int connection, std::string_view line)>;
    using Closed = std::function<void(int connection)>;

    LineServer(Handler handle, Closed closed, ServerSettings settings = {});
    LineServer(const LineServer &) = delete;
    LineServer &operator=(const LineServer &) = delete;
    ~LineServer();

    // Binds and listens; false with why set ("127.0.0.1:4533: Address already in use").
    bool listen(const ListenAddress &address, std::string &why);
    uint16_t port() const { return port_; }

    // Serves until stop(), then ends every connection and returns.
    void run();
    // Safe from a signal handler and from any thread; run() returns soon after.
    void stop() noexcept;

  private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void acceptOne();
    void serve(int descriptor, int number);
    bool sendAll(int descriptor, std::string_view text);
    void reap(bool all);

    Handler handle_;
    Closed closed_;
    ServerSettings settings_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    int nextNumber_ = 1;
    std::list<Connection> connections_;  // touched by run() only
};

}  // namespace gstation::daemons
