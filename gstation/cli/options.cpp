#include "options.h"

#include "station_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace gstation {

namespace {
constexpr double kFarFromEpochDays = 30.0;
}  // namespace

void addCommonOptions(CLI::App &cmd, CommonOptions &c) {
    cmd.add_option("--tle", c.tle,
                   "File of two-line element sets (default: the built-in sets from January 2018)");
    cmd.add_option("--sat", c.satellites,
                   "Satellite name (or part of one) or catalog number; may repeat")
        ->take_all();
    cmd.add_option(
        "--station", c.station,
        fmt::format("Station as LAT,LON[,HEIGHT_M] in degrees north/east and metres "
                    "(default {},{},{:.0f})",
                    kDefaultStation.latitude, kDefaultStation.longitude, kDefaultStation.height));
}

double parseNumber(std::string_view text, const char *what) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        throw std::runtime_error(fmt::format("{} '{}' is not a number", what, text));
    }
    return value;
}

Station parseStation(const std::string &text) {
    if (text.empty()) return kDefaultStation;
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
    }
    parts.push_back(rest);
    if (parts.size() < 2 || parts.size() > 3) {
        throw std::runtime_error(
            fmt::format("--station '{}': expected LAT,LON or LAT,LON,HEIGHT_M", text));
    }
    Station s{parseNumber(parts[0], "latitude"), parseNumber(parts[1], "longitude"),
              parts.size() == 3 ? parseNumber(parts[2], "height") : 0.0};
    if (auto why = stationProblem(s)) throw std::runtime_error(*why);
    if (s.longitude > 180) s.longitude -= 360;
    return s;
}

Catalogue loadSelected(const CommonOptions &c) {
    Catalogue cat = c.tle.empty() ? builtinCatalogue() : loadCatalogue(c.tle);
    for (const ParseError &e : cat.errors)
        std::cerr << "gstation: " << e.describe() << "\n";
    if (!cat.errors.empty()) {
        std::cerr << fmt::format("gstation: skipped {} malformed element set(s) of {}\n",
                                 cat.errors.size(), cat.source);
    }
    if (cat.sets.empty())
        throw std::runtime_error(fmt::format("no element sets in {}", cat.source));
    cat.sets = selectSatellites(cat.sets, c.satellites);
    return cat;
}

UnixTime resolveTime(const std::string &text, const char *option, const Catalogue &cat,
                     std::string &note) {
    std::string choice = text.empty() ? (cat.builtin ? "epoch" : "now") : text;
    if (choice == "now") return currentTime();
    if (choice == "epoch") {
        UnixTime newest = epochTime(cat.sets.front()), oldest = newest;
        for (const ElementSet &s : cat.sets) {
            newest = std::max(newest, epochTime(s));
            oldest = std::min(oldest, epochTime(s));
        }
        newest = std::floor(newest);
        std::string first = formatUtc(oldest).substr(0, 10);
        std::string last = formatUtc(newest).substr(0, 10);
        note = first == last ? fmt::format("{}, epoch {}; ", cat.source, last)
                             : fmt::format("{}, epochs {} to {}; ", cat.source, first, last);
        note += text.empty() ? fmt::format(
                                   "these sets are old, so the time is their newest "
                                   "epoch ({} now for the present)",
                                   option)
                             : "the time is their newest epoch";
        return newest;
    }
    std::string why;
    auto t = parseIsoTime(choice, why);
    if (!t) throw std::runtime_error(fmt::format("time '{}': {}", choice, why));
    return *t;
}

void checkUsable(UnixTime from, UnixTime to) {
    if (from < kFirstUsableTime || to > kLastUsableTime) {
        throw std::runtime_error("times must lie between 1902 and 2099");
    }
}

void warnFarFromEpoch(const std::vector<ElementSet> &sets, UnixTime t) {
    std::size_t far = 0;
    double worst = 0.0;
    for (const ElementSet &s : sets) {
        double days = std::abs(t - epochTime(s)) / 86400.0;
        if (days > kFarFromEpochDays) ++far;
        worst = std::max(worst, days);
    }
    if (far) {
        std::cerr << fmt::format(
            "gstation: warning: {} element set(s) are up to {:.0f} days from their epoch; "
            "predictions drift away from the epoch (use current sets with --tle)\n",
            far, worst);
    }
}

int outputWritten() {
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write the output");
    return 0;
}

}  // namespace gstation
