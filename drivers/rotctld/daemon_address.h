// Where the daemon listens: the ROTOR_ROTCTLD text taken apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rotctld {

struct DaemonAddress {
    std::string host;  // a name or an address literal, IPv6 without its brackets
    uint16_t port = 0;
    bool operator==(const DaemonAddress &) const = default;
};

// "host:port", "[v6]:port", "host" or "[v6]" (port ROTCTLD_DEFAULT_PORT); empty text gives
// the default address. nullopt for anything else: an empty host, an unbracketed IPv6
// literal, a port that is not a number of 1..65535, bytes that cannot be in a host name.
std::optional<DaemonAddress> ParseDaemonAddress(std::string_view text);

// The address from the environment, or nullopt when the variable's text does not parse.
std::optional<DaemonAddress> DaemonAddressFromEnvironment();

}  // namespace rotctld
