/*
 * Parses the daemon's address from an environment variable into a host and a port.
 * ParseDaemonAddress splits the text by its brackets and colons, and WithPort then checks both
 * pieces and builds the result. Nothing is looked up here: a host that passes has plausible
 * characters and may still not exist.
 */
#include "daemon_address.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "rotctld_driver.h"

namespace rotctld {

namespace {

// The value is read into an unsigned wider than the port, so 65537 fails the range test instead of
// wrapping to 1. A sign or a space fails too.
std::optional<uint16_t> ParsePort(std::string_view text) {
    unsigned value = 0;
    const char *end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || next != end || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

// Letters, digits and the punctuation of names and literals; no spaces or control bytes.
bool PlausibleHost(std::string_view host) {
    return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_' || c == ':' || c == '%';
    });
}

// port: the text after the colon; nullopt when there was no colon (the default port).
std::optional<DaemonAddress> WithPort(std::string_view host, std::optional<std::string_view> port) {
    if (!PlausibleHost(host)) return std::nullopt;
    // No port and an empty port differ: "host" gets the default, while "host:" passes an empty
    // text to ParsePort and is refused.
    if (!port) return DaemonAddress{std::string(host), ROTCTLD_DEFAULT_PORT};
    const std::optional<uint16_t> number = ParsePort(*port);
    if (!number) return std::nullopt;
    return DaemonAddress{std::string(host), *number};
}

}  // namespace

std::optional<DaemonAddress> ParseDaemonAddress(std::string_view text) {
    if (text.empty()) return DaemonAddress{ROTCTLD_DEFAULT_HOST, ROTCTLD_DEFAULT_PORT};
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]:4533" close is 4, so host is the three characters "::1" and rest is ":4533".
        const std::string_view host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        // Brackets are accepted around text with a colon only, so "[localhost]" is refused.
        if (host.find(':') == std::string_view::npos) return std::nullopt;
        if (rest.empty()) return WithPort(host, std::nullopt);
        if (rest.front() != ':') return std::nullopt;
        return WithPort(host, rest.substr(1));
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return WithPort(text, std::nullopt);
    // A second colon means an IPv6 literal without the brackets that set its port apart.
    if (text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    return WithPort(text.substr(0, colon), text.substr(colon + 1));
}

std::optional<DaemonAddress> DaemonAddressFromEnvironment() {
    // getenv gives null for an unset variable, which a string_view cannot be built from; the empty
    // text stands in and selects the default address.
    const char *text = std::getenv(ROTCTLD_ADDRESS_VARIABLE);
    return ParseDaemonAddress(text != nullptr ? text : "");
}

}  // namespace rotctld
