// The machine under the driver: TCP connections with a deadline on every wait. One
// implementation (network_posix.cpp); nothing else in the driver reaches the sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "daemon_address.h"

namespace rotctld::net {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

struct Connection {
    int descriptor = -1;  // -1 when the attempt failed
    int result = 0;       // ROTCTLD_OK, or ROTCTLD_UNREACHABLE or ROTCTLD_INTERNAL_ERROR
};

// Looks the host up and connects to the first address that accepts. Bounded: gives up at
// the deadline, the name lookup included (a lookup still running then finishes on its own
// thread and is discarded).
Connection Connect(const DaemonAddress &address, Deadline deadline);

// Sends every byte: ROTCTLD_OK, ROTCTLD_DISCONNECTED when the connection broke (no
// SIGPIPE), ROTCTLD_NO_ANSWER when the daemon took nothing more before the deadline.
int SendAll(int descriptor, std::string_view bytes, Deadline deadline);

enum class Received { Data, Closed, TimedOut, Broken };

// Appends what has arrived to into, at most maximum bytes, waiting until the deadline for
// the first one.
Received ReceiveSome(int descriptor, std::string &into, std::size_t maximum, Deadline deadline);

// True when nothing unread is waiting and the daemon has not closed its end; does not wait.
bool IsIdle(int descriptor);

void Disconnect(int descriptor);

}  // namespace rotctld::net
