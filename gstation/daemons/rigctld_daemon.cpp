#include "daemons/rigctld_daemon.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "daemons/device_codes.h"

namespace gstation::daemons {

namespace {

// clang-format off
const std::vector<hamlib::CommandEntry> kCommands = {
    {'F', "set_freq", 1, true, {}},
    {'f', "get_freq", 0, false, {"Frequency"}},
    {'V', "set_vfo", 1, true, {}},
    {'v', "get_vfo", 0, false, {"VFO"}},
    {'M', "set_mode", 2, true, {}},
    {'m', "get_mode", 0, false, {"Mode", "Passband"}},
    {'S', "set_split_vfo", 2, true, {}},
    {'s', "get_split_vfo", 0, false, {"Split", "TX VFO"}},
    {'I', "set_split_freq", 1, true, {}},
    {'i', "get_split_freq", 0, false, {"TX Frequency"}},
    {'_', "get_info", 0, false, {"Info"}},
    {0, "chk_vfo", 0, false, {"ChkVFO"}},
    {0, "get_lock_mode", 0, false, {"Locked"}},
    {0, "dump_state", 0, false, {}},
};
// clang-format on

struct VfoName {
    std::string_view name;
    Vfo vfo;
};
constexpr std::array<VfoName, 10> kVfoNames{{
    {"VFOA", Vfo::Downlink},
    {"Main", Vfo::Downlink},
    {"MainA", Vfo::Downlink},
    {"RX", Vfo::Downlink},
    {"A", Vfo::Downlink},
    {"VFOB", Vfo::Uplink},
    {"Sub", Vfo::Uplink},
    {"SubA", Vfo::Uplink},
    {"TX", Vfo::Uplink},
    {"B", Vfo::Uplink},
}};

std::string_view vfoName(Vfo vfo) {
    return vfo == Vfo::Downlink ? "VFOA" : "VFOB";
}

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// Hamlib's dump_state numbers: its mode bits of AM, CW, USB, LSB, FM and WFM, and the bits
// of VFO A and B.
constexpr std::string_view kModeBits = "0x6f";
constexpr std::string_view kVfoBits = "0x3";
// Any frequency is passed on; the transceiver refuses what it cannot tune.
constexpr std::string_view kRange = "100000.000000 10000000000.000000";
constexpr double kHighestFrequency = 1e11;

std::optional<double> parseFrequency(const std::string &text) {
    double hz = 0;
    const char *end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, hz);
    if (error != std::errc{} || next != end || !std::isfinite(hz) || hz <= 0 ||
        hz > kHighestFrequency) {
        return std::nullopt;
    }
    return hz;
}

std::string wholeHertz(double hz) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", hz);
    return text;
}

hamlib::Reply done(const DeviceResult &result) {
    return hamlib::Reply::failure(hamlibCode(result));
}

hamlib::Reply lines(std::vector<std::string> values) {
    hamlib::Reply reply = hamlib::Reply::of(std::move(values));
    reply.valuesAreLines = true;
    return reply;
}

}  // namespace

std::span<const hamlib::CommandEntry> rigctldCommands() {
    return kCommands;
}

std::optional<Vfo> parseVfoName(std::string_view name, Vfo current) {
    if (sameLetters(name, "currVFO")) return current;
    for (const VfoName &v : kVfoNames) {
        if (sameLetters(name, v.name)) return v.vfo;
    }
    return std::nullopt;
}

std::vector<std::string> rigctldDumpState() {
    const std::string range = std::string(kRange) + " " + std::string(kModeBits) + " -1 -1 " +
                              std::string(kVfoBits) + " 0x0";
    return {"1",  // protocol version: key=value lines follow the lists
            "2",  // the model number of a network rig
            "0",  // ITU region
            range,
            "0 0 0 0 0 0 0",  // receive ranges, then their end
            range,
            "0 0 0 0 0 0 0",  // transmit ranges
            std::string(kModeBits) + " 1",
            "0 0",  // tuning steps: 1 Hz in every mode
            "0 0",  // filters: none
            "0",
            "0",
            "0",  // max RIT, XIT, IF shift
            "0",  // announces
            "",
            "",  // preamplifiers, attenuators
            "0x0",
            "0x0",
            "0x0",
            "0x0",
            "0x0",
            "0x0",  // functions, levels, parameters
            "vfo_ops=0x0",
            "ptt_type=0x0",
            "targetable_vfo=0x0",
            "has_set_vfo=1",
            "has_get_vfo=1",
            "has_set_freq=1",
            "has_get_freq=1",
            "timeout=0",
            "done"};
}

hamlib::Reply RigService::run(const hamlib::CommandEntry &entry, const hamlib::Request &request) {
    const std::lock_guard lock(mutex_);
    const std::vector<std::string> &a = request.arguments;
    switch (entry.shortName) {
        case 'F':
            return setFrequency(current_, a[0]);
        case 'f':
            return frequency(current_);
        case 'V':
            return setVfo(a[0]);
        case 'v':
            return vfo();
        case 'M':
            return setMode(a[0]);
        case 'm':
            return mode();
        case 'S':
            return setSplit(a[0], a[1]);
        case 's':
            return split();
        case 'I':
            return setFrequency(Vfo::Uplink, a[0]);
        case 'i':
            return frequency(Vfo::Uplink);
        case '_':
            return hamlib::Reply::of(
                {"gstation " + std::string(transceiver_.family()) + " transceiver"});
        default:
            break;
    }
    // No VFO arguments; the mode is never locked (Hamlib's clients skip a set_mode when
    // they cannot tell).
    if (entry.longName == "chk_vfo" || entry.longName == "get_lock_mode") {
        return hamlib::Reply::of({"0"});
    }
    return lines(rigctldDumpState());
}

hamlib::Reply RigService::setFrequency(Vfo vfo, const std::string &hz) {
    const std::optional<double> value = parseFrequency(hz);
    if (!value) return hamlib::Reply::failure(hamlib::kInvalid);
    return done(transceiver_.setFrequency(vfo, *value));
}

hamlib::Reply RigService::frequency(Vfo vfo) {
    const std::optional<double> hz = transceiver_.frequency(vfo);
    if (!hz) return hamlib::Reply::failure(hamlib::kTimeout);
    return hamlib::Reply::of({wholeHertz(*hz)});
}

hamlib::Reply RigService::setVfo(const std::string &name) {
    const std::optional<Vfo> vfo = parseVfoName(name, current_);
    if (!vfo) return hamlib::Reply::failure(hamlib::kInvalid);
    const DeviceResult result = transceiver_.selectVfo(*vfo);
    if (result) current_ = *vfo;
    return done(result);
}

hamlib::Reply RigService::vfo() {
    const std::optional<Vfo> selected = transceiver_.selectedVfo();
    if (!selected) return hamlib::Reply::failure(hamlib::kNotAvailable);
    return hamlib::Reply::of({std::string(vfoName(*selected))});
}

hamlib::Reply RigService::setMode(const std::string &name) {
    const std::optional<Mode> mode = parseMode(name);
    if (!mode) return hamlib::Reply::failure(hamlib::kInvalid);
    return done(transceiver_.setMode(current_, *mode));
}

hamlib::Reply RigService::mode() {
    // librig cannot read the mode: before any M the mode is unknown, Hamlib's NONE (an
    // error here would stop Hamlib's clients from setting one, as they read it first).
    const std::optional<Mode> mode = transceiver_.mode(current_);
    return hamlib::Reply::of({mode ? std::string(modeName(*mode)) : "NONE", "0"});
}

hamlib::Reply RigService::setSplit(const std::string &on, const std::string &txVfo) {
    if (on != "0" && on != "1") return hamlib::Reply::failure(hamlib::kInvalid);
    const std::optional<Vfo> tx = parseVfoName(txVfo, current_);
    // Split transmits on the uplink VFO; the downlink VFO cannot be its transmit VFO.
    if (!tx || (on == "1" && *tx != Vfo::Uplink)) return hamlib::Reply::failure(hamlib::kInvalid);
    return done(transceiver_.setSplit(on == "1"));
}

hamlib::Reply RigService::split() {
    const std::optional<bool> on = transceiver_.split();
    if (!on) return hamlib::Reply::failure(hamlib::kNotAvailable);
    return hamlib::Reply::of({*on ? "1" : "0", std::string(vfoName(*on ? Vfo::Uplink : current_))});
}

}  // namespace gstation::daemons
