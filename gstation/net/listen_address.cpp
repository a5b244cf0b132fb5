#include "net/listen_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace gstation {

namespace {

std::optional<uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const char *end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || next != end || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

bool isIpv4(const std::string &host) {
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

bool isIpv6(const std::string &host) {
    in6_addr a{};
    return inet_pton(AF_INET6, host.c_str(), &a) == 1;
}

// Splits "HOST:PORT" or "[V6]:PORT" into the host and the port's text (empty when absent);
// false with why set when the brackets or colons are wrong.
bool splitHostPort(std::string_view text, std::string &host, std::optional<std::string_view> &port,
                   std::string &why) {
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            why = "an IPv6 address needs its closing bracket";
            return false;
        }
        host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            why = "expected :PORT after the bracketed address";
            return false;
        }
        if (!host.empty() && !isIpv6(host)) {
            why = "'" + host + "' in brackets is not an IPv6 address";
            return false;
        }
        if (!rest.empty()) port = rest.substr(1);
        return true;
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
        why = "write an IPv6 address in brackets: [::1]:4533";
        return false;
    }
    host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
    if (!host.empty() && host != "localhost" && !isIpv4(host)) {
        why =
            "expected HOST:PORT, the host an IPv4 address, an IPv6 address in brackets or "
            "localhost";
        return false;
    }
    return true;
}

}  // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text,
                                                std::optional<uint16_t> defaultPort,
                                                std::string &why) {
    std::string host;
    std::optional<std::string_view> port;
    if (!splitHostPort(text, host, port, why)) return std::nullopt;
    if (host.empty()) {
        why = "no host (write 127.0.0.1 for this machine only, 0.0.0.0 for every address)";
        return std::nullopt;
    }
    ListenAddress address{host, defaultPort.value_or(0)};
    if (port) {
        const std::optional<uint16_t> number = parsePort(*port);
        if (!number) {
            why = "the port must be a number of 0 to 65535";
            return std::nullopt;
        }
        address.port = *number;
    } else if (!defaultPort) {
        why = "expected HOST:PORT";
        return std::nullopt;
    }
    return address;
}

ListenAddress listenAddressOption(std::string_view option, std::string_view text,
                                  std::optional<uint16_t> defaultPort) {
    std::string why;
    const std::optional<ListenAddress> address = parseListenAddress(text, defaultPort, why);
    if (!address)
        throw std::runtime_error(std::string(option) + " '" + std::string(text) + "': " + why);
    return *address;
}

bool isLoopback(std::string_view host) {
    if (host == "localhost") return true;
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::string formatAddress(std::string_view host, uint16_t port) {
    const bool v6 = host.find(':') != std::string_view::npos;
    std::string text;
    if (v6) text.push_back('[');
    text.append(host);
    text.append(v6 ? "]:" : ":");
    text.append(std::to_string(port));
    return text;
}

namespace {

// One socket bound and listening on one of the address's forms; -1 with `error` set.
int listenOn(const addrinfo &a, int backlog, int &error) {
    const int s = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        error = errno;
        return -1;
    }
    // Lets a restarted server bind past its old connections in TIME_WAIT; a port that a
    // listening socket holds stays refused.
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (a.ai_family == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(s, a.ai_addr, a.ai_addrlen) == 0 && ::listen(s, backlog) == 0) return s;
    error = errno;
    close(s);
    return -1;
}

std::string listenFailure(const ListenAddress &address, int error) {
    const std::string where = formatAddress(address.host, address.port);
    if (error == EADDRINUSE)
        return "cannot listen on " + where + ": the address is in use (is another server running?)";
    if (error == EADDRNOTAVAIL)
        return "cannot listen on " + where + ": not an address of this machine";
    if (error == EACCES)
        return "cannot listen on " + where + ": ports below 1024 need the administrator";
    return "cannot listen on " + where + ": " + std::strerror(error);
}

}  // namespace

int openListener(const ListenAddress &address, int backlog, std::string &why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    if (address.host != "localhost") hints.ai_flags |= AI_NUMERICHOST;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int error = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found)) {
        why = "cannot listen on " + formatAddress(address.host, address.port) + ": " +
              gai_strerror(error);
        return -1;
    }
    int listener = -1;
    int error = EADDRNOTAVAIL;
    for (const addrinfo *a = found; a != nullptr && listener < 0; a = a->ai_next)
        listener = listenOn(*a, backlog, error);
    freeaddrinfo(found);
    if (listener < 0) why = listenFailure(address, error);
    return listener;
}

uint16_t boundPort(int listener) {
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &size) != 0) return 0;
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in *>(&bound)->sin_port);
}

}  // namespace gstation
