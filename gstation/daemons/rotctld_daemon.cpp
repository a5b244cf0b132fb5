#include "daemons/rotctld_daemon.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "daemons/device_codes.h"

namespace gstation::daemons {

namespace {

// clang-format off
const std::vector<hamlib::CommandEntry> kCommands = {
    {'P', "set_pos", 2, true, {}},
    {'p', "get_pos", 0, false, {"Azimuth", "Elevation"}},
    {'S', "stop", 0, true, {}},
    {'K', "park", 0, true, {}},
    {'_', "get_info", 0, false, {"Info"}},
    {0, "dump_state", 0, false, {}},
    // What else Hamlib's rotctld knows: answered "not available".
    {'R', "reset", hamlib::kNotServed, true, {}},
    {'M', "move", hamlib::kNotServed, true, {}},
    {'V', "set_level", hamlib::kNotServed, true, {}},
    {'v', "get_level", hamlib::kNotServed, false, {}},
    {'U', "set_func", hamlib::kNotServed, true, {}},
    {'u', "get_func", hamlib::kNotServed, false, {}},
    {'X', "set_parm", hamlib::kNotServed, true, {}},
    {'x', "get_parm", hamlib::kNotServed, false, {}},
    {'C', "set_conf", hamlib::kNotServed, true, {}},
    {0, "get_conf", hamlib::kNotServed, false, {}},
    {'s', "get_status", hamlib::kNotServed, false, {}},
    {'w', "send_cmd", hamlib::kNotServed, true, {}},
    {'1', "dump_caps", hamlib::kNotServed, false, {}},
    {'3', "dump_conf", hamlib::kNotServed, false, {}},
    {'L', "lonlat2loc", hamlib::kNotServed, false, {}},
    {'l', "loc2lonlat", hamlib::kNotServed, false, {}},
    {'D', "dms2dec", hamlib::kNotServed, false, {}},
    {'d', "dec2dms", hamlib::kNotServed, false, {}},
    {'E', "dmmm2dec", hamlib::kNotServed, false, {}},
    {'e', "dec2dmmm", hamlib::kNotServed, false, {}},
    {'B', "qrb", hamlib::kNotServed, false, {}},
    {'A', "a_sp2a_lp", hamlib::kNotServed, false, {}},
    {'a', "d_sp2d_lp", hamlib::kNotServed, false, {}},
    {0, "pause", hamlib::kNotServed, false, {}},
};
// clang-format on

// Hamlib's first dump_state line: the protocol version with key=value lines after the
// limits; the second names the rotator model (1, the dummy's number).
constexpr int kProtocolVersion = 1;
constexpr int kModel = 1;

std::optional<double> parseNumber(const std::string &text) {
    double value = 0;
    const char *end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || next != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

hamlib::Reply done(const DeviceResult &result) {
    return hamlib::Reply::failure(hamlibCode(result));
}

hamlib::Reply setPosition(RotatorService &rotator, const hamlib::Request &request) {
    const std::optional<double> azimuth = parseNumber(request.arguments[0]);
    const std::optional<double> elevation = parseNumber(request.arguments[1]);
    if (!azimuth || !elevation) return hamlib::Reply::failure(hamlib::kInvalid);
    return done(rotator.point({*azimuth, *elevation}));
}

hamlib::Reply getPosition(RotatorService &rotator) {
    DeviceResult why;
    const std::optional<Pointing> at = rotator.position(why);
    if (!at) return done(why);
    return hamlib::Reply::of({fixed(at->azimuth, 2), fixed(at->elevation, 2)});
}

}  // namespace

std::span<const hamlib::CommandEntry> rotctldCommands() {
    return kCommands;
}

std::vector<std::string> rotctldDumpState(const RotatorLimits &limits, bool labelled) {
    // Hamlib's daemon labels the values in the extended form, and keys them in the plain one.
    const auto tag = [labelled](const char *label, const char *key) {
        return std::string(labelled ? label : key);
    };
    return {tag("rotctld Protocol Ver: ", "") + std::to_string(kProtocolVersion),
            tag("Rotor Model: ", "") + std::to_string(kModel),
            tag("Minimum Azimuth: ", "min_az=") + fixed(limits.minAzimuth, 6),
            tag("Maximum Azimuth: ", "max_az=") + fixed(limits.maxAzimuth, 6),
            tag("Minimum Elevation: ", "min_el=") + fixed(limits.minElevation, 6),
            tag("Maximum Elevation: ", "max_el=") + fixed(limits.maxElevation, 6),
            tag("South Zero: ", "south_zero=") + "0",
            "rot_type=AzEl",
            "done"};
}

hamlib::Reply runRotctldCommand(RotatorService &rotator, const hamlib::CommandEntry &entry,
                                const hamlib::Request &request) {
    switch (entry.shortName) {
        case 'P':
            return setPosition(rotator, request);
        case 'p':
            return getPosition(rotator);
        case 'S':
            return done(rotator.stop());
        case 'K':
            return done(rotator.park());
        case '_':
            return hamlib::Reply::of({"gstation " + std::string(rotator.kind()) + " rotator"});
        default:
            break;
    }
    hamlib::Reply reply = hamlib::Reply::of(rotctldDumpState(rotator.limits(), request.extended));
    reply.valuesAreLines = true;
    return reply;
}

}  // namespace gstation::daemons
