// A TCP server of text lines: one thread a connection, a bound on a line's length and on the
// time it takes to arrive, an idle time-out, a place for a new client even when every place
// is taken, and a stop that is safe from a signal handler. What a line means is the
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

#include "net/listen_address.h"

namespace gstation::daemons {

struct LineAnswer {
    std::string text;    // sent back as it is; may be empty
    bool close = false;  // end the connection after sending it
};

struct ServerSettings {
    std::chrono::milliseconds idleTimeout{60000};  // a connection silent this long is closed
    std::chrono::milliseconds lineTimeout{10000};  // so is one whose line is not whole by then
    std::size_t maxLine = 1024;                    // longer lines are refused and skipped
    std::string tooLongAnswer;                     // sent once for each line refused so
    int maxConnections = 200;                      // then a new one takes the place of the
                                                   // one longest without a whole line
    std::chrono::milliseconds sendTimeout{5000};   // a client that reads nothing is dropped
};

class LineServer {
  public:
    // handle runs on the connection's thread, for each line without its newline; closed
    // runs once when a connection has ended; kept says which connection is never closed to
    // make room for a new one (the one holding control). Connections are numbered from 1.
    using Handler = std::function<LineAnswer(int connection, std::string_view line)>;
    using Closed = std::function<void(int connection)>;
    using Kept = std::function<bool(int connection)>;

    LineServer(Handler handle, Closed closed, ServerSettings settings = {}, Kept kept = {});
    LineServer(const LineServer &) = delete;
    LineServer &operator=(const LineServer &) = delete;
    ~LineServer();

    // Binds and listens; false with why set ("cannot listen on 127.0.0.1:4533: the address
    // is in use (is another server running?)").
    bool listen(const ListenAddress &address, std::string &why);
    uint16_t port() const { return port_; }

    // Serves until stop(), then ends every connection and returns.
    void run();
    // Safe from a signal handler and from any thread; run() returns soon after.
    void stop() noexcept;

  private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        int descriptor = -1;  // closed by reap(), after the thread has ended
        int number = 0;
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<Clock::rep> lastLine{0};  // when the last whole line (or the client) came
        bool evicted = false;
    };
    void acceptOne();
    bool makeRoom();
    void serve(Connection &connection);
    bool sendAll(int descriptor, std::string_view text);
    void reap(bool all);

    Handler handle_;
    Closed closed_;
    ServerSettings settings_;
    Kept kept_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    int nextNumber_ = 1;
    std::list<Connection> connections_;  // touched by run() only
};

}  // namespace gstation::daemons
