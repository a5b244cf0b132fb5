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
    {'C', "set_ctcss_tone", 1, true, {}},
    {'t', "get_ptt", 0, false, {"PTT"}},
    {'_', "get_info", 0, false, {"Info"}},
    {0, "chk_vfo", 0, false, {"ChkVFO"}, hamlib::AnswerForm::Bare},
    {0, "get_lock_mode", 0, false, {"Locked"}, hamlib::AnswerForm::ReportAfterValues},
    {0, "get_powerstat", 0, false, {"Power Status"}, hamlib::AnswerForm::LineEnds},
    {0, "dump_state", 0, false, {}, hamlib::AnswerForm::LineEnds},
    // What else Hamlib's rigctld knows: answered "not available".
    {'X', "set_split_mode", hamlib::kNotServed, true, {}},
    {'x', "get_split_mode", hamlib::kNotServed, false, {}},
    {'K', "set_split_freq_mode", hamlib::kNotServed, true, {}},
    {'k', "get_split_freq_mode", hamlib::kNotServed, false, {}},
    {'N', "set_ts", hamlib::kNotServed, true, {}},
    {'n', "get_ts", hamlib::kNotServed, false, {}},
    {'L', "set_level", hamlib::kNotServed, true, {}},
    {'l', "get_level", hamlib::kNotServed, false, {}},
    {'U', "set_func", hamlib::kNotServed, true, {}},
    {'u', "get_func", hamlib::kNotServed, false, {}},
    {'P', "set_parm", hamlib::kNotServed, true, {}},
    {'p', "get_parm", hamlib::kNotServed, false, {}},
    {'G', "vfo_op", hamlib::kNotServed, true, {}},
    {'g', "scan", hamlib::kNotServed, true, {}},
    {'A', "set_trn", hamlib::kNotServed, true, {}},
    {'a', "get_trn", hamlib::kNotServed, false, {}},
    {'R', "set_rptr_shift", hamlib::kNotServed, true, {}},
    {'r', "get_rptr_shift", hamlib::kNotServed, false, {}},
    {'O', "set_rptr_offs", hamlib::kNotServed, true, {}},
    {'o', "get_rptr_offs", hamlib::kNotServed, false, {}},
    {'c', "get_ctcss_tone", hamlib::kNotServed, false, {}},
    {'D', "set_dcs_code", hamlib::kNotServed, true, {}},
    {'d', "get_dcs_code", hamlib::kNotServed, false, {}},
    {'T', "set_ptt", hamlib::kNotServed, true, {}},
    {'E', "set_mem", hamlib::kNotServed, true, {}},
    {'e', "get_mem", hamlib::kNotServed, false, {}},
    {'H', "set_channel", hamlib::kNotServed, true, {}},
    {'h', "get_channel", hamlib::kNotServed, false, {}},
    {'B', "set_bank", hamlib::kNotServed, true, {}},
    {'J', "set_rit", hamlib::kNotServed, true, {}},
    {'j', "get_rit", hamlib::kNotServed, false, {}},
    {'Z', "set_xit", hamlib::kNotServed, true, {}},
    {'z', "get_xit", hamlib::kNotServed, false, {}},
    {'Y', "set_ant", hamlib::kNotServed, true, {}},
    {'y', "get_ant", hamlib::kNotServed, false, {}},
    {'w', "send_cmd", hamlib::kNotServed, true, {}},
    {'W', "send_cmd_rx", hamlib::kNotServed, true, {}},
    {'*', "reset", hamlib::kNotServed, true, {}},
    {'b', "send_morse", hamlib::kNotServed, true, {}},
    {'1', "dump_caps", hamlib::kNotServed, false, {}},
    {'3', "dump_conf", hamlib::kNotServed, false, {}},
    {0, "set_ctcss_sql", hamlib::kNotServed, true, {}},
    {0, "get_ctcss_sql", hamlib::kNotServed, false, {}},
    {0, "set_dcs_sql", hamlib::kNotServed, true, {}},
    {0, "get_dcs_sql", hamlib::kNotServed, false, {}},
    {0, "set_powerstat", hamlib::kNotServed, true, {}},
    {0, "send_dtmf", hamlib::kNotServed, true, {}},
    {0, "recv_dtmf", hamlib::kNotServed, false, {}},
    {0, "stop_morse", hamlib::kNotServed, true, {}},
    {0, "wait_morse", hamlib::kNotServed, false, {}},
    {0, "send_voice_mem", hamlib::kNotServed, true, {}},
    {0, "stop_voice_mem", hamlib::kNotServed, true, {}},
    {0, "get_dcd", hamlib::kNotServed, false, {}},
    {0, "set_twiddle", hamlib::kNotServed, true, {}},
    {0, "get_twiddle", hamlib::kNotServed, false, {}},
    {0, "set_cache", hamlib::kNotServed, true, {}},
    {0, "get_cache", hamlib::kNotServed, false, {}},
    {0, "set_vfo_opt", hamlib::kNotServed, true, {}},
    {0, "get_vfo_info", hamlib::kNotServed, false, {}},
    {0, "get_rig_info", hamlib::kNotServed, false, {}},
    {0, "get_vfo_list", hamlib::kNotServed, false, {}},
    {0, "get_modes", hamlib::kNotServed, false, {}},
    {0, "get_clock", hamlib::kNotServed, false, {}},
    {0, "set_clock", hamlib::kNotServed, true, {}},
    {0, "halt", hamlib::kNotServed, true, {}},
    {0, "pause", hamlib::kNotServed, false, {}},
    {0, "password", hamlib::kNotServed, false, {}},
    {0, "set_lock_mode", hamlib::kNotServed, true, {}},
    {0, "get_mode_bandwidths", hamlib::kNotServed, false, {}},
    {0, "send_raw", hamlib::kNotServed, true, {}},
    {0, "client_version", hamlib::kNotServed, false, {}},
    {0, "hamlib_version", hamlib::kNotServed, false, {}},
    {0, "set_conf", hamlib::kNotServed, true, {}},
    {0, "get_conf", hamlib::kNotServed, false, {}},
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
// The lines of \dump_state before its key=value lines.
constexpr std::size_t kListLines = 22;
// The frequencies published in \dump_state are exactly those F and I take (librig's
// frequency encoders carry at most 2147483647 Hz); outside them the answer is RPRT -1.
constexpr double kLowestFrequency = 100000.0;
constexpr double kHighestFrequency = 2147483647.0;

std::string frequencyRange() {
    char text[96];
    std::snprintf(text, sizeof text, "%.6f %.6f", kLowestFrequency, kHighestFrequency);
    return text;
}

std::optional<double> parseFrequency(const std::string &text) {
    double hz = 0;
    const char *end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, hz);
    if (error != std::errc{} || next != end || !std::isfinite(hz) || hz < kLowestFrequency ||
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
    const std::string range = frequencyRange() + " " + std::string(kModeBits) + " -1 -1 " +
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
            return setFrequency(txVfo_, a[0]);
        case 'i':
            return frequency(txVfo_);
        case 'C':
            return setTone(a[0]);
        case 't':
            return transmitting();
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
    if (entry.longName == "get_powerstat") return hamlib::Reply::of({"1"});  // on
    std::vector<std::string> state = rigctldDumpState();
    // Without \chk_vfo first, the older form: the lists alone, without key=value lines.
    if (!request.vfoChecked) state.resize(kListLines);
    return lines(std::move(state));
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
    if (!tx) return hamlib::Reply::failure(hamlib::kInvalid);
    // Split receives on the current VFO and transmits on the other one: VFOB from VFOA, or
    // VFOA from a client that made VFOB current. The current VFO cannot transmit for itself.
    if (on == "1" && *tx == current_) return hamlib::Reply::failure(hamlib::kInvalid);
    const hamlib::Reply reply = done(transceiver_.setSplit(on == "1"));
    if (reply.code == hamlib::kOk) txVfo_ = on == "1" ? *tx : current_;
    return reply;
}

hamlib::Reply RigService::split() {
    const std::optional<bool> on = transceiver_.split();
    if (!on) return hamlib::Reply::failure(hamlib::kNotAvailable);
    return hamlib::Reply::of({*on ? "1" : "0", std::string(vfoName(*on ? txVfo_ : current_))});
}

// Hamlib's tones are in tenths of a hertz ("C 670" is 67.0 Hz).
hamlib::Reply RigService::setTone(const std::string &tenths) {
    double tone = 0;
    const char *end = tenths.data() + tenths.size();
    const auto [next, error] = std::from_chars(tenths.data(), end, tone);
    if (error != std::errc{} || next != end || !(tone > 0 && tone < 100000)) {
        return hamlib::Reply::failure(hamlib::kInvalid);
    }
    return done(transceiver_.setTone(current_, tone / 10.0));
}

hamlib::Reply RigService::transmitting() {
    const std::optional<bool> on = transceiver_.transmitting();
    if (!on) return hamlib::Reply::failure(hamlib::kNotAvailable);
    return hamlib::Reply::of({*on ? "1" : "0"});
}

}  // namespace gstation::daemons
