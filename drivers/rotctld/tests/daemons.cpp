#include "daemons.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "peer_chain.h"

namespace rotctld::testing {

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Waits for a readable descriptor for up to 50 ms, so that the serving loop sees stopping_.
bool Readable(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    return poll(&entry, 1, 50) > 0;
}

}  // namespace

uint16_t FreeLoopbackPort() {
    const int port = hamlib_peer::freeLoopbackPort();
    return port > 0 ? static_cast<uint16_t>(port) : 0;
}

bool HaveRotctld() {
    return std::system("rotctld --version >/dev/null 2>&1") == 0;
}

bool Rotctld::Start() {
    const std::string port = std::to_string(port_);
    if (!process_.start({"rotctld", "-m", "1", "-T", "127.0.0.1", "-t", port},
                        folder_ / "rotctld.log", folder_ / "rotctld.err")) {
        return false;
    }
    // Bounded: a daemon that does not listen within 10 s counts as not started.
    bool ended = false;
    const bool up = test_support::eventually(
        [&] {
            ended = process_.wait(std::chrono::milliseconds(0)) != -1;
            return ended || hamlib_peer::listening(port_);
        },
        std::chrono::seconds(10));
    return up && !ended;
}

void Rotctld::Kill() {
    process_.signal(SIGKILL);
    process_.wait(std::chrono::seconds(10));
}

FakeDaemon::FakeDaemon(Reply reply, const char *host) : reply_(std::move(reply)), host_(host) {
    const bool v6 = host_.find(':') != std::string::npos;
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (v6) {
        auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
        address->sin6_family = AF_INET6;
        inet_pton(AF_INET6, host, &address->sin6_addr);
        size = sizeof *address;
    } else {
        *reinterpret_cast<sockaddr_in *>(&storage) = Loopback(0);
        size = sizeof(sockaddr_in);
    }
    const int s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(s, reinterpret_cast<sockaddr *>(&storage), size) != 0 || listen(s, 8) != 0) {
        close(s);
        return;
    }
    getsockname(s, reinterpret_cast<sockaddr *>(&storage), &size);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    listener_ = s;
    thread_ = std::thread([this] { Serve(); });
}

FakeDaemon::~FakeDaemon() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

std::string FakeDaemon::address() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void FakeDaemon::Serve() {
    while (!stopping_) {
        if (!Readable(listener_)) continue;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++connections_;
        Converse(connection);
        close(connection);
    }
}

// Until the driver hangs up, the reply asks to, or the daemon stops.
void FakeDaemon::Converse(int connection) {
    std::string received;
    while (!stopping_) {
        if (!Readable(connection)) continue;
        char chunk[256];
        const ssize_t got = recv(connection, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        received.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = received.find('\n')) != std::string::npos;) {
            const std::optional<std::string> answer = reply_(received.substr(0, end));
            received.erase(0, end + 1);
            if (answer == kHangUp) return;
            if (answer) send(connection, answer->data(), answer->size(), MSG_NOSIGNAL);
        }
    }
}

}  // namespace rotctld::testing
