// The --rotator and --rig texts (see device_texts.h): split into items, each item checked and
// applied to the configuration, the whole then checked as the station file's settings are.
#include "station/device_texts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "reports/suggestion.h"

namespace gstation {
namespace {

struct Item {
    std::string_view key;  // empty for a positional item
    std::string_view value;
    std::string_view text;  // the whole item, for messages
};

std::vector<Item> splitItems(std::string_view text) {
    std::vector<Item> items;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({{}, item, item});
        } else {
            items.push_back({item.substr(0, equals), item.substr(equals + 1), item});
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

template <class T>
std::optional<T> parseInteger(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseReal(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::pair<std::string_view, std::string_view>> splitPair(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
    const auto port = parseInteger<unsigned>(text);
    if (!port || *port == 0 || *port > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

std::optional<std::pair<int, int>> parseCounts(std::string_view text) {
    const auto pair = splitPair(text);
    if (!pair) return std::nullopt;
    const auto low = parseInteger<int>(pair->first), high = parseInteger<int>(pair->second);
    if (!low || !high || *low < 0 || *high > kMaxCalibrationCount || *low >= *high)
        return std::nullopt;
    return std::pair{*low, *high};
}

std::optional<std::pair<double, double>> parseRange(std::string_view text) {
    const auto pair = splitPair(text);
    if (!pair) return std::nullopt;
    const auto low = parseReal(pair->first), high = parseReal(pair->second);
    if (!low || !high) return std::nullopt;
    return std::pair{*low, *high};
}

// The message for a bad item: "--rotator: az=300:12: the counts ...".
bool bad(std::string &why, std::string_view option, std::string_view item,
         std::string_view reason) {
    why = std::string(option) + ": " + std::string(item) + ": " + std::string(reason);
    return false;
}

constexpr std::string_view kRotatorOption = "--rotator";
constexpr std::string_view kRigOption = "--rig";

// The keys each kind takes, for the message that refuses an unknown one.
const std::vector<std::string> kCommonKeys{"azlimits", "ellimits", "park"};
const std::vector<std::string> kAdKeys{"control", "data", "az", "turn", "el"};
const std::vector<std::string> kParallelKeys{"base"};
const std::vector<std::string> kRotorKeys{"device"};
const std::vector<std::string> kRigKeys{"family", "speed",    "address",
                                        "model",  "downlink", "uplink"};

// "unknown item; did you mean speed=? (family=, speed=, ...)": the key most likely meant and
// every key the text takes.
std::string unknownKey(std::string_view key, std::vector<std::string> keys) {
    std::string accepted;
    for (const std::string &k : keys)
        accepted += (accepted.empty() ? "" : ", ") + k + "=";
    std::string text = key.empty() ? "unexpected item" : "unknown item";
    if (const std::optional<std::string> near = nearestName(key, keys))
        text += "; did you mean " + *near + "=?";
    return text + " (it takes " + accepted + ")";
}

std::vector<std::string> rotatorKeys(RotatorKind kind) {
    std::vector<std::string> keys = kind == RotatorKind::Ad      ? kAdKeys
                                    : kind == RotatorKind::Rotor ? kRotorKeys
                                                                 : kParallelKeys;
    keys.insert(keys.end(), kCommonKeys.begin(), kCommonKeys.end());
    return keys;
}

std::optional<RotatorKind> kindNamed(std::string_view name) {
    for (RotatorKind kind :
         {RotatorKind::Ad, RotatorKind::Fodtrack, RotatorKind::If100, RotatorKind::Rotor}) {
        if (rotatorKindName(kind) == name) return kind;
    }
    return std::nullopt;
}

// The items every kind takes: narrower limits and the park position.
bool applyCommonItem(RotatorConfig &config, const Item &item, std::string &why) {
    if (item.key == "azlimits" || item.key == "ellimits") {
        const auto range = parseRange(item.value);
        if (!range || range->first > range->second) {
            return bad(why, kRotatorOption, item.text, "needs LOW:HIGH in degrees, LOW first");
        }
        (item.key == "azlimits" ? config.minAzimuth : config.minElevation) = range->first;
        (item.key == "azlimits" ? config.maxAzimuth : config.maxElevation) = range->second;
        return true;
    }
    if (item.key == "park") {
        const auto pair = parseRange(item.value);
        if (!pair) return bad(why, kRotatorOption, item.text, "needs AZIMUTH:ELEVATION");
        config.park = Pointing{pair->first, pair->second};
        return true;
    }
    return bad(why, kRotatorOption, item.text, unknownKey(item.key, rotatorKeys(config.kind)));
}

bool applyAdItem(RotatorConfig &config, const Item &item, bool &dataGiven, std::string &why) {
    AdCalibration &ad = config.ad;
    if (item.key.empty() || item.key == "control" || item.key == "data") {
        const auto port = parsePort(item.value);
        if (!port) return bad(why, kRotatorOption, item.text, "not a port (1 to 0xFFFF)");
        (item.key == "data" ? ad.dataPort : ad.controlPort) = *port;
        dataGiven = dataGiven || item.key == "data";
        return true;
    }
    if (item.key == "az" || item.key == "el") {
        const auto counts = parseCounts(item.value);
        if (!counts) {
            return bad(why, kRotatorOption, item.text,
                       "needs two counts LOW:HIGH from 0 to 255, LOW below HIGH");
        }
        (item.key == "az" ? ad.azimuthStartCount : ad.elevationZeroCount) = counts->first;
        (item.key == "az" ? ad.azimuthEndCount : ad.elevationNinetyCount) = counts->second;
        return true;
    }
    if (item.key == "turn") {
        const auto turn = parseReal(item.value);
        if (!turn || *turn <= 0 || *turn > kMaxAdTravel) {
            return bad(why, kRotatorOption, item.text, "needs degrees above 0, at most 720");
        }
        ad.azimuthTravel = *turn;
        return true;
    }
    return applyCommonItem(config, item, why);
}

bool applyParallelItem(RotatorConfig &config, const Item &item, bool &baseGiven, std::string &why) {
    if (item.key.empty() || item.key == "base") {
        const auto port = parsePort(item.value);
        if (!port || *port > 0xFFFD) {
            return bad(why, kRotatorOption, item.text, "not a parallel port base (1 to 0xFFFD)");
        }
        config.basePort = *port;
        baseGiven = true;
        return true;
    }
    return applyCommonItem(config, item, why);
}

bool applyRotorItem(RotatorConfig &config, const Item &item, std::string &why) {
    if (item.key.empty() || item.key == "device") {
        const auto device = parseInteger<std::uint16_t>(item.value);
        if (!device) return bad(why, kRotatorOption, item.text, "not a device number");
        config.rotorDevice = *device;
        return true;
    }
    return applyCommonItem(config, item, why);
}

bool applyRotatorItems(RotatorConfig &config, std::string_view text, std::string &why) {
    bool dataGiven = false, baseGiven = false, first = true;
    for (const Item &item : splitItems(text)) {
        // Only the first item may go without a key.
        if (item.key.empty() && !std::exchange(first, false)) {
            return bad(why, kRotatorOption, item.text, "unexpected item (give it a key=)");
        }
        first = false;
        bool ok = false;
        switch (config.kind) {
            case RotatorKind::Ad:
                ok = applyAdItem(config, item, dataGiven, why);
                break;
            case RotatorKind::Fodtrack:
            case RotatorKind::If100:
                ok = applyParallelItem(config, item, baseGiven, why);
                break;
            case RotatorKind::Rotor:
                ok = applyRotorItem(config, item, why);
                break;
            case RotatorKind::Rotctld:  // read by parseRotctldText
                ok = bad(why, kRotatorOption, item.text, "unexpected item");
                break;
        }
        if (!ok) return false;
    }
    if (config.kind == RotatorKind::Ad && !dataGiven) {
        if (config.ad.controlPort == 0xFFFF) {
            return bad(why, kRotatorOption, text, "give data=PORT: no port after the control port");
        }
        config.ad.dataPort = static_cast<std::uint16_t>(config.ad.controlPort + 1);
    }
    const bool parallel = config.kind == RotatorKind::Fodtrack || config.kind == RotatorKind::If100;
    if (parallel && !baseGiven) {
        return bad(why, kRotatorOption, rotatorKindName(config.kind),
                   "needs the parallel port's base address, as in fodtrack:0x378");
    }
    return true;
}

bool applyPort(RigConfig &config, std::string_view text, std::string &why) {
    if (!text.empty() && text.front() == '/') {
        config.devicePath = std::string(text);
        return true;
    }
    const bool named =
        text.size() > 3 && (text.substr(0, 3) == "COM" || text.substr(0, 3) == "com");
    const auto number = named ? parseInteger<int>(text.substr(3)) : std::nullopt;
    if (!number || *number < 1 || *number > kMaxComNumber) {
        return bad(why, kRigOption, text, "needs a port COM1 to COM99 or a device path");
    }
    config.comNumber = *number;
    return true;
}

std::optional<VfoChoice> vfoNamed(std::string_view name) {
    constexpr std::array<std::pair<std::string_view, VfoChoice>, 6> kVfos{{
        {"a", {0, false}},
        {"b", {1, false}},
        {"sub-a", {0, true}},
        {"sub-b", {1, true}},
        {"main-a", {2, true}},
        {"main-b", {3, true}},
    }};
    for (const auto &[n, choice] : kVfos) {
        if (n == name) return choice;
    }
    return std::nullopt;
}

bool applyRigItem(RigConfig &config, const Item &item, bool &familyGiven, std::string &why) {
    if (item.key == "family") {
        familyGiven = true;
        if (item.value == "framed" || item.value == "1")
            config.family = kFramedFamily;
        else if (item.value == "ascii" || item.value == "4")
            config.family = kAsciiFamily;
        else
            return bad(why, kRigOption, item.text,
                       "needs framed or ascii" + didYouMean(item.value, {"framed", "ascii"}));
        return true;
    }
    if (item.key == "speed") {
        const auto speed = parseInteger<int>(item.value);
        for (std::size_t i = 0; speed && i < kRigSpeeds.size(); ++i) {
            if (kRigSpeeds[i] != *speed) continue;
            config.baudIndex = static_cast<std::int16_t>(i);
            return true;
        }
        return bad(why, kRigOption, item.text,
                   "not one of 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200");
    }
    if (item.key == "address" || item.key == "model") {
        const auto value = parseInteger<int>(item.value);
        const int high = item.key == "address" ? 0xFF : 0x7FFF;
        if (!value || *value < 0 || *value > high) {
            return bad(why, kRigOption, item.text,
                       item.key == "address" ? "needs a bus address 0 to 0xFF"
                                             : "needs a model number 0 to 32767");
        }
        (item.key == "address" ? config.address : config.model) = static_cast<std::int16_t>(*value);
        return true;
    }
    if (item.key == "downlink" || item.key == "uplink") {
        const auto choice = vfoNamed(item.value);
        if (!choice) {
            return bad(why, kRigOption, item.text, "needs a, b, main-a, main-b, sub-a or sub-b");
        }
        (item.key == "downlink" ? config.downlink : config.uplink) = *choice;
        return true;
    }
    return bad(why, kRigOption, item.text, unknownKey(item.key, kRigKeys));
}

}  // namespace

bool applySharedRotatorItem(RotatorConfig &config, std::string_view text, std::string &why) {
    const std::vector<Item> items = splitItems(text);
    if (items.size() != 1) return bad(why, kRotatorOption, text, "unexpected item");
    return applyCommonItem(config, items.front(), why);
}

std::optional<RotatorConfig> parseRotatorOption(std::string_view text, std::string &why) {
    // The kind ends at the first ':' (its positional item follows) or ',' (items follow).
    const std::size_t colon = text.find_first_of(":,");
    const std::string_view name = text.substr(0, colon);
    if (name == rotatorKindName(RotatorKind::Rotctld)) return parseRotctldText(text, why);
    RotatorConfig config;
    const auto kind = kindNamed(name);
    if (!kind) {
        const std::optional<std::string> near =
            nearestName(name, {"ad", "fodtrack", "if100", "rotor", "rotctld"});
        bad(why, kRotatorOption, name,
            (near ? "did you mean " + *near + "? " : std::string()) +
                "needs ad, fodtrack:BASE, if100:BASE, rotor or rotctld[:HOST:PORT]");
        return std::nullopt;
    }
    config.kind = *kind;
    const std::string_view items =
        colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    if (!applyRotatorItems(config, items, why)) return std::nullopt;
    std::string problem;
    if (!validateRotatorConfig(config, problem)) {
        why = std::string(kRotatorOption) + ": " + problem;
        return std::nullopt;
    }
    return config;
}

std::optional<RigConfig> parseRigOption(std::string_view text, std::string &why) {
    if (text.substr(0, text.find_first_of(":,")) == "rigctld") return parseRigctldText(text, why);
    RigConfig config;
    std::vector<Item> items = splitItems(text);
    if (items.empty() || !items.front().key.empty()) {
        why = std::string(kRigOption) +
              ": needs the port first, as in COM1,family=framed (or rigctld[:HOST:PORT])";
        return std::nullopt;
    }
    if (!applyPort(config, items.front().value, why)) return std::nullopt;
    bool familyGiven = false;
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (!applyRigItem(config, items[i], familyGiven, why)) return std::nullopt;
    }
    if (!familyGiven) {
        why = std::string(kRigOption) + ": needs family=framed or family=ascii";
        return std::nullopt;
    }
    std::string problem;
    if (!validateRigConfig(config, problem)) {
        why = std::string(kRigOption) + ": " + problem;
        return std::nullopt;
    }
    return config;
}

}  // namespace gstation
