// The driver's network layer on loopback sockets: the bounds of its waits and a broken
// connection that must not raise SIGPIPE.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "network.h"
#include "rotctld_driver.h"

namespace rotctld::net {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 with the given backlog, closed with the test.
struct Listener {
    int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    explicit Listener(int backlog) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(descriptor, reinterpret_cast<sockaddr *>(&address), size), 0);
        EXPECT_EQ(listen(descriptor, backlog), 0);
        getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() { close(descriptor); }
    DaemonAddress address() const { return {"127.0.0.1", port}; }
};

TEST(RotctldNetworkTest, ConnectGivesUpAtTheDeadlineWhenTheDaemonDoesNotAccept) {
    Listener full(0);  // one connection fills its queue; later handshakes go unanswered
    const Connection first = Connect(full.address(), Clock::now() + 1s);
    ASSERT_EQ(first.result, ROTCTLD_OK);
    const auto start = Clock::now();
    const Connection second = Connect(full.address(), start + 1s);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(second.result, ROTCTLD_UNREACHABLE);
    EXPECT_EQ(second.descriptor, -1);
    EXPECT_GE(elapsed, 950ms);
    EXPECT_LT(elapsed, 3s);
    Disconnect(first.descriptor);
}

TEST(RotctldNetworkTest, ReceiveGivesUpAtTheDeadline) {
    Listener quiet(4);
    const Connection connection = Connect(quiet.address(), Clock::now() + 1s);
    ASSERT_EQ(connection.result, ROTCTLD_OK);
    EXPECT_TRUE(IsIdle(connection.descriptor));
    std::string received;
    const auto start = Clock::now();
    EXPECT_EQ(ReceiveSome(connection.descriptor, received, 64, start + 300ms), Received::TimedOut);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 290ms);
    EXPECT_LT(elapsed, 2s);
    EXPECT_TRUE(received.empty());
    Disconnect(connection.descriptor);
}

// With the default disposition a write to a reset connection would end this process.
TEST(RotctldNetworkTest, SendingOnAResetConnectionIsAnErrorAndNoSignal) {
    signal(SIGPIPE, SIG_DFL);
    Listener daemon(4);
    const Connection connection = Connect(daemon.address(), Clock::now() + 1s);
    ASSERT_EQ(connection.result, ROTCTLD_OK);
    const int accepted = accept(daemon.descriptor, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    const linger reset{1, 0};  // close with a reset, not an orderly end
    setsockopt(accepted, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(accepted);
    pollfd entry{connection.descriptor, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 2000), 1);
    EXPECT_FALSE(IsIdle(connection.descriptor));
    std::string received;
    EXPECT_EQ(ReceiveSome(connection.descriptor, received, 64, Clock::now() + 1s),
              Received::Broken);
    EXPECT_EQ(SendAll(connection.descriptor, "+p\n", Clock::now() + 1s), ROTCTLD_DISCONNECTED);
    Disconnect(connection.descriptor);
}

}  // namespace
}  // namespace rotctld::net
