// The device texts of the rotator and the transceiver behind Hamlib's daemons:
// "rotctld[:HOST:PORT][,ITEMS]" and "rigctld[:HOST:PORT][,doppler=WAY]".
#include <charconv>
#include <utility>

#include "station/device_texts.h"

namespace gstation {
namespace {

// The text after "NAME" split into its address (after a ':') and its items (after a ',').
struct DaemonText {
    std::string_view address, items;
};

std::optional<DaemonText> splitDaemonText(std::string_view text, std::string_view name) {
    text.remove_prefix(name.size());
    DaemonText parts;
    if (text.empty()) return parts;
    if (text.front() == ',') {
        parts.items = text.substr(1);
        return parts;
    }
    if (text.front() != ':') return std::nullopt;
    text.remove_prefix(1);
    // A bracketed IPv6 literal holds colons but never a comma.
    const std::size_t comma = text.find(',');
    parts.address = text.substr(0, comma);
    if (comma != std::string_view::npos) parts.items = text.substr(comma + 1);
    return parts;
}

std::optional<std::uint16_t> portNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value == 0 ||
        value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<DaemonAddress> parseDaemonAddress(std::string_view text, std::uint16_t defaultPort,
                                                std::string &why) {
    DaemonAddress address{"localhost", defaultPort};
    std::string_view host = text, port;
    if (text.starts_with("[")) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1) {
            why = "an IPv6 address needs its brackets closed, as in [::1]:" +
                  std::to_string(defaultPort);
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            why = "expected :PORT after the bracketed address";
            return std::nullopt;
        }
        if (!rest.empty()) port = rest.substr(1);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        if (text.find(':') != colon) {
            why = "an IPv6 address goes in brackets, as in [::1]:" + std::to_string(defaultPort);
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (!host.empty()) address.host = std::string(host);
    if (!port.empty() || text.ends_with(":")) {
        const std::optional<std::uint16_t> number = portNumber(port);
        if (!number) {
            why = "the port must be a number from 1 to 65535";
            return std::nullopt;
        }
        address.port = *number;
    }
    return address;
}

std::optional<RotatorConfig> parseRotctldText(std::string_view text, std::string &why) {
    constexpr std::string_view kName = "rotctld";
    const std::optional<DaemonText> parts = splitDaemonText(text, kName);
    if (!parts) {
        why = "--rotator: " + std::string(text) + ": expected rotctld[:HOST:PORT][,ITEMS]";
        return std::nullopt;
    }
    RotatorConfig config;
    config.kind = RotatorKind::Rotctld;
    std::string problem;
    const auto address = parseDaemonAddress(parts->address, kRotctldPort, problem);
    if (!address) {
        why = "--rotator: " + std::string(parts->address) + ": " + problem;
        return std::nullopt;
    }
    config.rotctld = *address;
    for (std::string_view items = parts->items; !items.empty();) {
        const std::string_view item = items.substr(0, items.find(','));
        items.remove_prefix(std::min(items.size(), item.size() + 1));
        if (item == "park=K") {
            config.daemonPark = true;
        } else if (!applySharedRotatorItem(config, item, why)) {
            return std::nullopt;
        }
    }
    if (!validateRotatorConfig(config, problem)) {
        why = "--rotator: " + problem;
        return std::nullopt;
    }
    return config;
}

std::optional<RigConfig> parseRigctldText(std::string_view text, std::string &why) {
    constexpr std::string_view kName = "rigctld";
    const std::optional<DaemonText> parts = splitDaemonText(text, kName);
    if (!parts) {
        why = "--rig: " + std::string(text) + ": expected rigctld[:HOST:PORT][,doppler=WAY]";
        return std::nullopt;
    }
    RigConfig config;
    std::string problem;
    const auto address = parseDaemonAddress(parts->address, kRigctldPort, problem);
    if (!address) {
        why = "--rig: " + std::string(parts->address) + ": " + problem;
        return std::nullopt;
    }
    config.rigctld = *address;
    for (std::string_view items = parts->items; !items.empty();) {
        const std::string_view item = items.substr(0, items.find(','));
        items.remove_prefix(std::min(items.size(), item.size() + 1));
        const std::optional<DopplerVfos> way =
            item.starts_with("doppler=") ? dopplerVfosNamed(item.substr(8)) : std::nullopt;
        if (!way) {
            why = "--rig: " + std::string(item) +
                  (item.starts_with("doppler=") ? ": needs split, vfo, main-sub or simplex"
                                                : ": unknown item (rigctld takes doppler=WAY)");
            return std::nullopt;
        }
        config.doppler = *way;
    }
    return config;
}

}  // namespace gstation
