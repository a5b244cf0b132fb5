#include "daemons/tests/daemon_fixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "peer_chain.h"
#include "test_support.h"

namespace gstation::daemons::testing {

namespace {

constexpr int kWaitMilliseconds = 5000;

ServerSettings withAnswer(ServerSettings settings) {
    if (settings.tooLongAnswer.empty()) {
        settings.tooLongAnswer = hamlib::formatFailure(hamlib::kProtocol);
    }
    return settings;
}

// Quotes a word for the shell.
std::string quoted(const std::string &word) {
    std::string text(1, '\'');
    for (const char c : word) {
        if (c == '\'') {
            text.append("'\\''");
        } else {
            text.push_back(c);
        }
    }
    text.push_back('\'');
    return text;
}

}  // namespace

RunningDaemon::RunningDaemon(std::span<const hamlib::CommandEntry> commands,
                             CommandDispatcher::Run run, bool answerQuit, ServerSettings settings)
    : dispatcher_(commands, std::move(run), answerQuit),
      server_([this](int c, std::string_view line) { return dispatcher_.handle(c, line); },
              [this](int c) { dispatcher_.closed(c); }, withAnswer(std::move(settings)),
              [this](int c) { return dispatcher_.controlHolder() == c; }) {
    std::string why;
    if (server_.listen(ListenAddress{"127.0.0.1", 0}, why)) {
        thread_ = std::thread([this] { server_.run(); });
    }
}

RunningDaemon::~RunningDaemon() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

LineClient::LineClient(uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        descriptor_ = s;
    } else {
        close(s);
    }
}

LineClient::~LineClient() {
    closeNow();
}

void LineClient::closeNow() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
}

void LineClient::send(std::string_view bytes) {
    while (!bytes.empty() && descriptor_ >= 0) {
        const ssize_t sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::optional<std::string> LineClient::line() {
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string text = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return text;
        }
        pollfd entry{descriptor_, POLLIN, 0};
        if (descriptor_ < 0 || poll(&entry, 1, kWaitMilliseconds) <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t got = recv(descriptor_, chunk, sizeof chunk, 0);
        if (got <= 0) return std::nullopt;
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::vector<std::string> LineClient::ask(const std::string &command, std::size_t count) {
    send(command + "\n");
    std::vector<std::string> lines;
    while (lines.size() < count) {
        const std::optional<std::string> next = line();
        if (!next) break;
        lines.push_back(*next);
        if (next->starts_with("RPRT")) break;
    }
    return lines;
}

bool LineClient::closedWithin(std::chrono::milliseconds bound) {
    pollfd entry{descriptor_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(bound.count())) <= 0) return false;
    char byte = 0;
    return recv(descriptor_, &byte, 1, MSG_PEEK) == 0;
}

ClientRun runProgram(const std::vector<std::string> &arguments) {
    std::string command = "timeout -k 5 30";
    for (const std::string &argument : arguments) {
        command.push_back(' ');
        command.append(quoted(argument));
    }
    command.append(" </dev/null");
    const test_support::CommandRun run = test_support::runCommand(command);
    return ClientRun{run.status, run.output, run.errors};
}

bool haveProgram(const std::string &name) {
    return hamlib_peer::onPath(name);
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace gstation::daemons::testing
