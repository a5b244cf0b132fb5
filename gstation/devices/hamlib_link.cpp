#include "devices/hamlib_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace gstation {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxAnswerLines = 64;
constexpr std::size_t kMaxDumpStateLines = 256;

// Hamlib's result codes 0 to 22, in its own words.
constexpr std::array<std::string_view, 23> kErrorNames{
    "success",
    "invalid parameter",
    "invalid configuration",
    "memory shortage",
    "function not implemented",
    "communication timed out",
    "I/O error",
    "internal Hamlib error",
    "protocol error",
    "command rejected by the rig",
    "command performed, but argument truncated",
    "function not available",
    "VFO not targetable",
    "error talking on the bus",
    "collision on the bus",
    "invalid pointer parameter",
    "invalid VFO",
    "argument out of domain of function",
    "function deprecated",
    "security error",
    "rig not powered on",
    "limit exceeded",
    "access denied",
};

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// A non-blocking connect to one resolved address, bounded by the deadline.
int connectTo(const addrinfo &a, Clock::time_point deadline) {
    const int s = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
    if (s < 0) return -1;
    if (connect(s, a.ai_addr, a.ai_addrlen) == 0) return s;
    if (errno == EINPROGRESS) {
        pollfd entry{s, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (poll(&entry, 1, millisecondsUntil(deadline)) == 1 &&
            getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            return s;
        }
    }
    close(s);
    return -1;
}

// "RPRT -11" gives 11.
std::optional<int> reportCode(std::string_view line) {
    if (!line.starts_with("RPRT ")) return std::nullopt;
    line.remove_prefix(5);
    int code = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), code);
    if (error != std::errc{} || end != line.data() + line.size()) return std::nullopt;
    return code < 0 ? -code : code;
}

bool printable(std::string_view line) {
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
        if (static_cast<unsigned char>(c) >= 0x7f) return false;
    }
    return true;
}

}  // namespace

std::string describeAddress(const DaemonAddress &address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::string_view hamlibErrorName(int code) {
    if (code < 0) code = -code;
    if (static_cast<std::size_t>(code) < kErrorNames.size()) {
        return kErrorNames[static_cast<std::size_t>(code)];
    }
    return "unknown error";
}

DeviceResult daemonResult(int code, std::string_view who) {
    using Status = DeviceResult::Status;
    if (code == 0) return DeviceResult::success();
    Status status = Status::Failed;
    if (code == 11 || code == 4) status = Status::NotAvailable;
    if (code == 5) status = Status::NotAnswering;
    if (code == 1 || code == 17) status = Status::OutOfLimits;
    return DeviceResult::failure(status, std::string(who) + ": RPRT -" + std::to_string(code) +
                                             " (" + std::string(hamlibErrorName(code)) + ")");
}

HamlibLink::HamlibLink(std::string name, DaemonAddress address, Milliseconds answerBound)
    : name_(std::move(name)),
      who_(name_ + " " + describeAddress(address)),
      address_(std::move(address)),
      answerBound_(answerBound) {}

HamlibLink::~HamlibLink() {
    disconnect();
}

void HamlibLink::disconnect() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    pending_.clear();
}

bool HamlibLink::open(std::string &why) {
    lastAttempt_ = Clock::now();
    disconnect();
    if (!connectOnce(why)) return false;
    if (name_ == "rigctld" && !readChkVfo(why)) {
        disconnect();
        return false;
    }
    if (!readDumpState(why)) {
        disconnect();
        return false;
    }
    ++connections_;
    return true;
}

bool HamlibLink::connectOnce(std::string &why) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(address_.port);
    // The name is looked up by the system's resolver, whose own time-outs bound it; a
    // literal or "localhost" needs no network.
    if (const int error = getaddrinfo(address_.host.c_str(), port.c_str(), &hints, &found)) {
        why = who_ + ": " + gai_strerror(error);
        return false;
    }
    const Clock::time_point deadline = Clock::now() + answerBound_;
    for (const addrinfo *a = found; a != nullptr && socket_ < 0; a = a->ai_next)
        socket_ = connectTo(*a, deadline);
    freeaddrinfo(found);
    if (socket_ < 0) {
        why = who_ + ": cannot connect (is the daemon running?)";
        return false;
    }
    const int on = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

bool HamlibLink::readChkVfo(std::string &why) {
    if (!sendLine("\\chk_vfo")) {
        why = who_ + ": connection lost";
        return false;
    }
    const std::optional<std::string> line = readLine(Clock::now() + answerBound_);
    // Hamlib answers "0" or "1"; older daemons "CHKVFO 0".
    if (!line || line->empty() || (line->back() != '0' && line->back() != '1')) {
        why = who_ + ": no answer to \\chk_vfo within the bound (is it a rigctld?)";
        return false;
    }
    vfoMode_ = line->back() == '1';
    return true;
}

bool HamlibLink::readDumpState(std::string &why) {
    if (!sendLine("\\dump_state")) {
        why = who_ + ": connection lost";
        return false;
    }
    dumpState_.clear();
    const Clock::time_point deadline = Clock::now() + answerBound_;
    for (;;) {
        const std::optional<std::string> line = readLine(deadline);
        if (!line) {
            why = who_ + ": \\dump_state incomplete within the bound";
            return false;
        }
        if (*line == "done") return true;
        if (line->starts_with("RPRT ")) {
            why = who_ + ": \\dump_state answered " + *line;
            return false;
        }
        if (dumpState_.size() >= kMaxDumpStateLines) {
            why = who_ + ": \\dump_state longer than " + std::to_string(kMaxDumpStateLines) +
                  " lines";
            return false;
        }
        dumpState_.push_back(*line);
    }
}

bool HamlibLink::sendLine(const std::string &line) {
    const std::string owned = line + "\n";
    std::string_view text = owned;
    const Clock::time_point deadline = Clock::now() + answerBound_;
    while (!text.empty()) {
        const ssize_t sent = send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd entry{socket_, POLLOUT, 0};
        if (poll(&entry, 1, millisecondsUntil(deadline)) <= 0) return false;
    }
    return true;
}

std::optional<std::string> HamlibLink::readLine(Clock::time_point deadline) {
    // Bounded: gives up at the deadline, at the end of the stream, or at a line too long.
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (pending_.size() > kMaxLine) return std::nullopt;
        pollfd entry{socket_, POLLIN, 0};
        const int ready = poll(&entry, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[2048];
        const ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
        if (got == 0) return std::nullopt;
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return std::nullopt;
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<DaemonAnswer> HamlibLink::fail(std::string why) {
    failure_ = who_ + ": " + why;
    disconnect();
    return std::nullopt;
}

std::optional<DaemonAnswer> HamlibLink::ask(std::string_view command,
                                            const std::vector<std::string> &arguments) {
    if (socket_ < 0) {
        // After a failure: one attempt a second, so that a daemon that is down costs a
        // step one connection attempt, not one for each command.
        if (lastAttempt_ && Clock::now() - *lastAttempt_ < kRetryAfter) {
            if (failure_.empty()) failure_ = who_ + ": not connected";
            return std::nullopt;
        }
        std::string why;
        if (!open(why)) {
            failure_ = why;
            return std::nullopt;
        }
    }
    std::string line = "+\\" + std::string(command);
    for (const std::string &a : arguments)
        line += " " + a;
    pending_.clear();  // anything left from before is not this command's answer
    if (!sendLine(line)) return fail("connection lost");
    const Clock::time_point deadline = Clock::now() + answerBound_;
    const std::optional<std::string> header = readLine(deadline);
    if (!header) return fail("no answer within " + std::to_string(answerBound_.count()) + " ms");
    if (!header->starts_with(std::string(command) + ":")) {
        return fail("answered '" + (printable(*header) ? header->substr(0, 40) : "(not text)") +
                    "' to " + std::string(command));
    }
    DaemonAnswer answer;
    for (std::size_t n = 0; n < kMaxAnswerLines; ++n) {
        const std::optional<std::string> next = readLine(deadline);
        if (!next) return fail("incomplete answer to " + std::string(command));
        if (const std::optional<int> code = reportCode(*next)) {
            answer.code = *code;
            failure_.clear();
            return answer;
        }
        if (!printable(*next)) return fail("an answer that is not text");
        const std::size_t colon = next->find(": ");
        answer.values.push_back(colon == std::string::npos ? *next : next->substr(colon + 2));
    }
    return fail("an answer of more than " + std::to_string(kMaxAnswerLines) + " lines");
}

DeviceResult HamlibLink::failed() const {
    return DeviceResult::failure(DeviceResult::Status::NotAnswering, failure_);
}

DeviceResult HamlibLink::result(const DaemonAnswer &answer) const {
    return daemonResult(answer.code, who_);
}

}  // namespace gstation
