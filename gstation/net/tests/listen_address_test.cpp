// The listen address of every server: what --listen and --serve accept, which addresses
// count as this machine only, and a port that another server already holds.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "net/listen_address.h"

namespace gstation {
namespace {

TEST(ListenAddressTest, ParsesAndRefuses) {
    struct Case {
        const char *text;
        std::optional<uint16_t> defaultPort;
        const char *host;  // nullptr: refused
        uint16_t port;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:8073", std::nullopt, "127.0.0.1", 8073},
        {"127.1.2.3:0", std::nullopt, "127.1.2.3", 0},
        {"localhost:80", std::nullopt, "localhost", 80},
        {"[::1]:8073", std::nullopt, "::1", 8073},
        {"0.0.0.0:8073", std::nullopt, "0.0.0.0", 8073},
        {"127.0.0.2:8080", std::nullopt, "127.0.0.2", 8080},
        {"[::]:8073", std::nullopt, "::", 8073},
        {"0.0.0.0", 4532, "0.0.0.0", 4532},  // the default port
        {"[::]", 4532, "::", 4532},
        {"localhost:0", 4532, "localhost", 0},
        {"127.0.0.1", std::nullopt, nullptr, 0},  // no port and no default
        {"127.0.0.1:", 4532, nullptr, 0},
        {"127.0.0.1:65536", 4532, nullptr, 0},
        {"127.0.0.1:-1", 4532, nullptr, 0},
        {"127.0.0.1:80x", 4532, nullptr, 0},
        {":8073", 4532, nullptr, 0},
        {"[]:8073", 4532, nullptr, 0},
        {"::1:4533", 4532, nullptr, 0},  // an IPv6 address without brackets
        {"[::1]x", 4532, nullptr, 0},
        {"[::1:4533", 4532, nullptr, 0},
        {"[127.0.0.1]:80", 4532, nullptr, 0},  // brackets hold IPv6 only
        {"example.com:80", 4532, nullptr, 0},  // names are not taken
        {"127.example.net:80", 4532, nullptr, 0},
        {"127.0.0.300:80", 4532, nullptr, 0},
    };
    for (const Case &c : cases) {
        std::string why;
        const std::optional<ListenAddress> a = parseListenAddress(c.text, c.defaultPort, why);
        ASSERT_EQ(a.has_value(), c.host != nullptr) << c.text << ": " << why;
        if (!a) {
            EXPECT_FALSE(why.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(a->host, c.host) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
    }
}

TEST(ListenAddressTest, OptionErrorsNameTheOptionAndTheText) {
    try {
        listenAddressOption("--serve", "127.0.0.1:x", std::nullopt);
        FAIL() << "taken";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()),
                  "--serve '127.0.0.1:x': the port must be a number of 0 to 65535");
    }
}

TEST(ListenAddressTest, OnlyLoopbackAddressesAreThisMachineOnly) {
    struct Case {
        const char *host;
        bool loopback;
    };
    const Case cases[] = {
        // The first byte decides, in the order the address is written: the last bytes of these
        // are not 127, so an address read in the wrong byte order fails here.
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"localhost", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"0.0.0.0", false},
        {"::", false},
        {"::ffff:0.0.0.0", false},
        {"127.example.net", false},
        {"127.", false},
        {"localhost.evil", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isLoopback(c.host), c.loopback) << c.host;
}

TEST(ListenAddressTest, AddressesAreWrittenAsTheyAreTyped) {
    EXPECT_EQ(formatAddress("127.0.0.1", 8073), "127.0.0.1:8073");
    EXPECT_EQ(formatAddress("::1", 4533), "[::1]:4533");
}

TEST(ListenerTest, ABusyPortIsRefusedAndAFreeOneChosen) {
    std::string why;
    const int first = openListener(ListenAddress{"127.0.0.1", 0}, 8, why);
    ASSERT_GE(first, 0) << why;
    const uint16_t port = boundPort(first);
    ASSERT_NE(port, 0);
    // A second server on the same port would share its clients; it is refused instead.
    EXPECT_EQ(openListener(ListenAddress{"127.0.0.1", port}, 8, why), -1);
    EXPECT_EQ(why, "cannot listen on 127.0.0.1:" + std::to_string(port) +
                       ": the address is in use (is another server running?)");
    close(first);
    const int again = openListener(ListenAddress{"127.0.0.1", port}, 8, why);
    EXPECT_GE(again, 0) << "a port given back is free again: " << why;
    close(again);
}

TEST(ListenerTest, APortHeldWithReusePortIsRefusedToo) {
    // Another server that lets its port be shared (as some server libraries do).
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(other, 8), 0);
    const uint16_t port = boundPort(other);
    std::string why;
    EXPECT_EQ(openListener(ListenAddress{"127.0.0.1", port}, 8, why), -1);
    EXPECT_NE(why.find("in use"), std::string::npos) << why;
    close(other);
}

}  // namespace
}  // namespace gstation
