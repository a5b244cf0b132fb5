// Reading transmitter lists and choosing the frequencies of a track.
#include "data/transmitters.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>

#include "data/cache.h"

namespace gstation {
namespace {

// An optional field: absent and null are nothing; another type than asked is an error.
template <typename T>
std::optional<T> field(const nlohmann::json &entry, const char *key) {
    auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return std::nullopt;
    if constexpr (std::is_same_v<T, double>) {
        if (!it->is_number()) throw std::invalid_argument(key);
        double v = it->get<double>();
        if (!std::isfinite(v) || v < 0) throw std::invalid_argument(key);
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) throw std::invalid_argument(key);
        return it->get<bool>();
    } else {
        if (!it->is_string()) throw std::invalid_argument(key);
        return cleanName(it->get<std::string>());
    }
}

constexpr std::size_t kLongestText = 200;  // a description is a line, not a page

std::string shortText(std::optional<std::string> text) {
    std::string s = text.value_or("");
    if (s.size() > kLongestText) s.resize(kLongestText);
    return s;
}

Transmitter transmitterFrom(const nlohmann::json &entry) {
    if (!entry.is_object()) throw std::invalid_argument("entry");
    auto catalog = entry.find("norad_cat_id");
    if (catalog == entry.end() || !catalog->is_number_integer())
        throw std::invalid_argument("norad_cat_id");
    long long number = catalog->get<long long>();
    if (number <= 0 || number > 999999999) throw std::invalid_argument("norad_cat_id");
    Transmitter t;
    t.catalogNumber = static_cast<int>(number);
    t.uuid = shortText(field<std::string>(entry, "uuid"));
    t.description = shortText(field<std::string>(entry, "description"));
    t.type = shortText(field<std::string>(entry, "type"));
    t.alive = field<bool>(entry, "alive").value_or(false);
    t.status = shortText(field<std::string>(entry, "status"));
    t.uplinkLow = field<double>(entry, "uplink_low");
    t.uplinkHigh = field<double>(entry, "uplink_high");
    t.downlinkLow = field<double>(entry, "downlink_low");
    t.downlinkHigh = field<double>(entry, "downlink_high");
    t.mode = shortText(field<std::string>(entry, "mode"));
    t.invert = field<bool>(entry, "invert").value_or(false);
    t.baud = field<double>(entry, "baud");
    return t;
}

std::optional<double> middle(std::optional<double> low, std::optional<double> high) {
    if (low && high && *high > 0) return (*low + *high) / 2;
    return low ? low : high;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char &ch : out)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

bool twoWay(const Transmitter &t) {
    std::string type = lower(t.type);
    return type == "transceiver" || type == "transponder";
}

std::string readCachedList(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw std::runtime_error(fmt::format("cannot read '{}'", path.string()));
    return text.str();
}

}  // namespace

std::optional<double> Transmitter::downlink() const {
    return middle(downlinkLow, downlinkHigh);
}

std::optional<double> Transmitter::uplink() const {
    return middle(uplinkLow, uplinkHigh);
}

std::vector<Transmitter> parseTransmitters(std::string_view json, std::size_t &skipped) {
    skipped = 0;
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded()) throw std::runtime_error("the transmitter list is not JSON");
    if (!doc.is_array()) throw std::runtime_error("the transmitter list is not a JSON array");
    std::vector<Transmitter> out;
    for (const nlohmann::json &entry : doc) {
        try {
            out.push_back(transmitterFrom(entry));
        } catch (const std::exception &) {
            ++skipped;
        }
    }
    return out;
}

TransmitterList loadTransmitterList() {
    try {
        std::filesystem::path folder = cacheFolder();
        CacheIndex index = readIndex(folder);
        TransmitterList list;
        for (const CachedSource &s : index.sources) {
            if (s.kind != SourceKind::Transmitters || s.fetched <= 0) continue;
            std::size_t skipped = 0;
            std::vector<Transmitter> part =
                parseTransmitters(readCachedList(folder / s.file()), skipped);
            list.entries.insert(list.entries.end(), part.begin(), part.end());
            list.source += fmt::format("{}cached {} ({} old)", list.source.empty() ? "" : ", ",
                                       printable(s.name), describeAge(currentTime() - s.fetched));
        }
        if (!list.entries.empty()) return list;
    } catch (const std::exception &e) {
        std::cerr << "gstation: the cached transmitter list is not used: " << printable(e.what())
                  << "\n";
    }
    return TransmitterList{builtinTransmitters(), kBuiltinTransmittersName};
}

std::vector<Transmitter> transmittersOf(const std::vector<Transmitter> &list, int catalogNumber,
                                        bool all) {
    std::vector<Transmitter> out;
    for (const Transmitter &t : list) {
        if (t.catalogNumber == catalogNumber && (all || t.usable())) out.push_back(t);
    }
    return out;
}

std::optional<Transmitter> chooseTransmitter(const std::vector<Transmitter> &list,
                                             const ElementSet &satellite,
                                             const std::string &choice) {
    std::vector<Transmitter> own = transmittersOf(list, satellite.catalogNumber, true);
    if (!choice.empty()) {
        std::vector<Transmitter> named;
        for (const Transmitter &t : own) {
            if (t.uuid == choice || lower(t.description).find(lower(choice)) != std::string::npos)
                named.push_back(t);
        }
        if (named.size() == 1) return named.front();
        std::string listed;
        for (const Transmitter &t : own)
            listed += fmt::format("{}'{}' ({})", listed.empty() ? "" : ", ", t.description, t.uuid);
        throw std::runtime_error(
            fmt::format("transmitter '{}' {} of {}; its transmitters: {}", printable(choice),
                        named.empty() ? "names none" : "names several",
                        printable(satellite.label()), listed.empty() ? "none" : listed));
    }
    for (bool wantTwoWay : {true, false}) {
        for (const Transmitter &t : own) {
            if (t.usable() && t.downlink() && twoWay(t) == wantTwoWay) return t;
        }
    }
    return std::nullopt;
}

std::string describeFrequencies(const Transmitter &t) {
    std::string out;
    if (auto down = t.downlink()) out += fmt::format("downlink {:.4f} MHz", *down / 1e6);
    if (auto up = t.uplink())
        out += fmt::format("{}uplink {:.4f} MHz", out.empty() ? "" : ", ", *up / 1e6);
    if (!t.mode.empty()) out += ", " + t.mode;
    if (t.invert) out += ", inverting";
    return out;
}

}  // namespace gstation
