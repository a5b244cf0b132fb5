#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "network.h"
#include "rotctld_driver.h"

namespace rotctld::net {

namespace {

// Addresses of a lookup, freed with it.
struct AddressList {
    addrinfo *first = nullptr;
    AddressList() = default;
    AddressList(const AddressList &) = delete;
    AddressList &operator=(const AddressList &) = delete;
    ~AddressList() {
        if (first != nullptr) freeaddrinfo(first);
    }
};

// A name lookup shared by the caller and the thread that runs it, so that either may be
// the last to let go.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    AddressList addresses;
};

addrinfo Hints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    return hints;
}

// The host's addresses; a literal at once, a name on a thread of its own, waited for until
// the deadline. Empty when the name has none or the lookup did not finish in time.
std::shared_ptr<Lookup> LookUp(const DaemonAddress &address, Deadline deadline) {
    auto lookup = std::make_shared<Lookup>();
    const std::string port = std::to_string(address.port);
    const addrinfo literal = Hints(AI_NUMERICHOST);
    if (getaddrinfo(address.host.c_str(), port.c_str(), &literal, &lookup->addresses.first) == 0) {
        lookup->done = true;
        return lookup;
    }
    lookup->addresses.first = nullptr;
    std::thread([lookup, host = address.host, port] {
        const addrinfo named = Hints(AI_ADDRCONFIG);
        addrinfo *found = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &named, &found) != 0) found = nullptr;
        const std::lock_guard lock(lookup->mutex);
        lookup->addresses.first = found;
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) {
        return nullptr;
    }
    return lookup;
}

// Milliseconds left until the deadline, for poll; 0 once it has passed.
int MillisecondsLeft(Deadline deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left + 1);
}

// Waits for the events on the descriptor; false at the deadline. Restarts after signals.
bool WaitFor(int descriptor, short events, Deadline deadline) {
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0) return true;
        if (ready == 0) {
            if (Clock::now() >= deadline) return false;
            continue;  // poll's rounding woke us a little early
        }
        if (errno != EINTR) return true;  // let the next call report the error
    }
}

// One address: a non-blocking connect waited for until the deadline; -1 when it failed.
int ConnectOne(const addrinfo &address, Deadline deadline) {
    const int descriptor = socket(
        address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (descriptor < 0) return -1;
    int error = 0;
    if (connect(descriptor, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS && WaitFor(descriptor, POLLOUT, deadline)) {
            socklen_t size = sizeof error;
            if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        }
    }
    if (error != 0) {
        close(descriptor);
        return -1;
    }
    const int on = 1;  // commands are single short lines: send each at once
    setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return descriptor;
}

}  // namespace

Connection Connect(const DaemonAddress &address, Deadline deadline) {
    const std::shared_ptr<Lookup> lookup = LookUp(address, deadline);
    if (lookup == nullptr) return {-1, ROTCTLD_UNREACHABLE};
    for (const addrinfo *entry = lookup->addresses.first; entry != nullptr;
         entry = entry->ai_next) {
        if (Clock::now() >= deadline) break;
        const int descriptor = ConnectOne(*entry, deadline);
        if (descriptor >= 0) return {descriptor, ROTCTLD_OK};
    }
    return {-1, ROTCTLD_UNREACHABLE};
}

int SendAll(int descriptor, std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!WaitFor(descriptor, POLLOUT, deadline)) return ROTCTLD_NO_ANSWER;
        } else {
            return ROTCTLD_DISCONNECTED;
        }
    }
    return ROTCTLD_OK;
}

Received ReceiveSome(int descriptor, std::string &into, std::size_t maximum, Deadline deadline) {
    char chunk[512];
    for (;;) {
        const std::size_t wanted = maximum < sizeof chunk ? maximum : sizeof chunk;
        const ssize_t got = recv(descriptor, chunk, wanted, 0);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
            return Received::Data;
        }
        if (got == 0) return Received::Closed;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Received::Broken;
        if (!WaitFor(descriptor, POLLIN, deadline)) return Received::TimedOut;
    }
}

bool IsIdle(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    const int ready = poll(&entry, 1, 0);
    return ready == 0 && (entry.revents & (POLLERR | POLLHUP)) == 0;
}

void Disconnect(int descriptor) {
    close(descriptor);
}

}  // namespace rotctld::net
