// Where a server listens: the text of --listen and --serve read into a host and a port,
// the one check of whether only this machine can reach an address, and the listening
// socket itself, refused when another program already serves the port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gstation {

struct ListenAddress {
    std::string host = "127.0.0.1";  // an IPv4 or IPv6 literal, or "localhost"
    uint16_t port = 0;               // 0: any free port
};

// "HOST:PORT", "[IPV6]:PORT", or "HOST" and "[IPV6]" alone when there is a default port.
// The host is an IPv4 address, an IPv6 address in brackets or "localhost"; names are not
// taken, since what a name reaches is not known from its text. Nothing, with why set,
// when the text is none of these.
std::optional<ListenAddress> parseListenAddress(std::string_view text,
                                                std::optional<uint16_t> defaultPort,
                                                std::string &why);

// The same for a command-line option; throws std::runtime_error naming the option and the
// text ("--listen '127.0.0.1:x': the port must be a number of 0 to 65535").
ListenAddress listenAddressOption(std::string_view option, std::string_view text,
                                  std::optional<uint16_t> defaultPort);

// Whether only this machine can reach a host: 127.0.0.0/8, ::1, ::ffff:127.x.x.x and
// "localhost". Any other text, names included, is taken as reaching beyond it.
bool isLoopback(std::string_view host);

// "127.0.0.1:8073", "[::1]:8073".
std::string formatAddress(std::string_view host, uint16_t port);

// A listening TCP socket (close-on-exec, non-blocking) on the address, the port shared with
// no other socket: SO_REUSEADDR only, never SO_REUSEPORT, so that a second server on a busy
// port is refused instead of being handed half of its clients. -1 with why set ("cannot
// listen on 127.0.0.1:4533: the address is in use (is another server running?)").
int openListener(const ListenAddress &address, int backlog, std::string &why);

// The port a listening socket was given (the chosen one for port 0).
uint16_t boundPort(int listener);

}  // namespace gstation
