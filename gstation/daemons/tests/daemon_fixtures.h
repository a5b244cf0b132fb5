// What the daemons' tests share: a daemon served on a thread on a free loopback port, a
// line client, and Hamlib's command-line clients run with a bound.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "daemons/command_dispatcher.h"
#include "daemons/line_server.h"

namespace gstation::daemons::testing {

// A dispatcher behind a LineServer on 127.0.0.1 (a free port), served until destroyed.
class RunningDaemon {
  public:
    RunningDaemon(std::span<const hamlib::CommandEntry> commands, CommandDispatcher::Run run,
                  bool answerQuit, ServerSettings settings = {});
    ~RunningDaemon();
    uint16_t port() const { return server_.port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    const CommandDispatcher &dispatcher() const { return dispatcher_; }

  private:
    CommandDispatcher dispatcher_;
    LineServer server_;
    std::thread thread_;
};

// A TCP client of lines; every wait is bounded (5 s).
class LineClient {
  public:
    explicit LineClient(uint16_t port);
    ~LineClient();
    LineClient(const LineClient &) = delete;
    LineClient &operator=(const LineClient &) = delete;

    bool connected() const { return descriptor_ >= 0; }
    void send(std::string_view bytes);
    // The next line without its newline; nullopt at the end of the stream or after 5 s.
    std::optional<std::string> line();
    // Sends the command and gathers its answer's lines until "RPRT" or `count` lines.
    std::vector<std::string> ask(const std::string &command, std::size_t count = 1);
    // True when the server has closed the connection (waits up to `bound`).
    bool closedWithin(std::chrono::milliseconds bound);
    void closeNow();

  private:
    int descriptor_ = -1;
    std::string pending_;
};

struct ClientRun {
    int status = -1;     // the exit status, -1 when it did not end normally
    std::string output;  // its standard output
    std::string errors;  // its standard error
};

// Runs a program with the arguments, standard input from /dev/null; bounded: killed after
// 30 s.
ClientRun runProgram(const std::vector<std::string> &arguments);

// True when the program can be found on PATH.
bool haveProgram(const std::string &name);

// The lines of a text.
std::vector<std::string> linesOf(const std::string &text);

}  // namespace gstation::daemons::testing
