#include "cli/options.h"

#include "data/cache.h"
#include "devices/simulated_station.h"
#include "elements/regular_file.h"
#include "prediction/orbit_check.h"
#include "reports/text_safety.h"
#include "station/station_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace gstation {

namespace {
constexpr double kFarFromEpochDays = 30.0;

// Refuses an empty text given to an option (an empty variable in a script) with `why`.
CLI::Validator nonEmpty(const char *why) {
    return CLI::Validator([why](std::string &text) { return text.empty() ? std::string(why) : ""; },
                          "", "non-empty");
}

Station checkedStation(double latitude, double longitude, double height);
std::vector<std::string_view> splitCommas(std::string_view rest);
}  // namespace

void addCommonOptions(CLI::App &cmd, CommonOptions &c) {
    cmd.add_option("--elements,--tle", c.elements,
                   "Element sets: a file of two-line sets or OMM records (CSV, XML or JSON, "
                   "told apart by their content), a folder of such files, or - for standard "
                   "input; may repeat (default: the sets `gstation update` fetched, else the "
                   "built-in sets from January 2018)");
    cmd.add_option("--sat", c.satellites,
                   "Satellite name (or the start of one) or catalog number; may repeat")
        ->take_all();
    cmd.add_flag("--all-matches", c.allMatches,
                 "A --sat that starts the names of several satellites takes them all (without "
                 "it, that is an error listing them)");
    cmd.add_option(
           "--station", c.stations,
           fmt::format("Station as LAT,LON[,HEIGHT_M] in degrees north/east and metres; may repeat "
                       "(default: the station file's [station], else {},{},{:.0f})",
                       kDefaultStation.latitude, kDefaultStation.longitude, kDefaultStation.height))
        ->check(nonEmpty("an empty station (give LAT,LON)"));
    cmd.add_option("--stations", c.stationsFile,
                   "File of stations, one a line: NAME,LAT,LON,HEIGHT_M (a header line and "
                   "lines starting with # are skipped)");
    addConfigOption(cmd, c.config);
}

void addConfigOption(CLI::App &cmd, std::string &config) {
    cmd.add_option("--config", config,
                   "Station file (TOML; default $XDG_CONFIG_HOME/gstation/station.toml when it "
                   "exists): options given here win over it")
        ->check(nonEmpty("an empty station file name"));
}

bool isKeyword(std::string_view text, std::string_view keyword) {
    return text.size() == keyword.size() &&
           std::equal(text.begin(), text.end(), keyword.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

CLI::Validator numberIn(double low, double high, bool aboveLow) {
    std::string range = aboveLow ? fmt::format("above {:g} and at most {:g}", low, high)
                                 : fmt::format("from {:g} to {:g}", low, high);
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            try {
                double v = parseNumber(text, "the value");
                if (v < low || v > high || (aboveLow && v == low)) {
                    return fmt::format("{} is not {}", v, range);
                }
            } catch (const UsageError &e) {
                return fmt::format("{}; expected a number {}", e.what(), range);
            }
            return "";
        },
        "", "number");
}

CLI::Validator countOr(double most, const char *all) {
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            if (all && isKeyword(text, all)) {
                text = all;
                return "";
            }
            std::string expected = all ? fmt::format("a count from 1 to {:g} or '{}'", most, all)
                                       : fmt::format("a count from 1 to {:g}", most);
            try {
                double v = parseNumber(text, "the value");
                if (v >= 1 && v <= most && v == std::floor(v)) return "";
            } catch (const UsageError &) {
            }
            return fmt::format("'{}' is not {}", text, expected);
        },
        "", "count");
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
        throw UsageError(fmt::format("{} '{}' is not a number", what, text));
    }
    return value;
}

Station parseStation(const std::string &text) {
    if (text.empty()) return kDefaultStation;  // not given: a given empty text is refused above
    std::vector<std::string_view> parts = splitCommas(text);
    if (parts.size() < 2 || parts.size() > 3) {
        throw UsageError(fmt::format("--station '{}': expected LAT,LON or LAT,LON,HEIGHT_M", text));
    }
    return checkedStation(parseNumber(parts[0], "latitude"), parseNumber(parts[1], "longitude"),
                          parts.size() == 3 ? parseNumber(parts[2], "height") : 0.0);
}

Catalogue defaultCatalogue() {
    try {
        if (std::optional<Catalogue> cached = cachedCatalogue()) return std::move(*cached);
    } catch (const std::runtime_error &e) {
        std::cerr << "gstation: warning: the cache is not used: " << terminalSafe(e.what()) << "\n";
    }
    if (!relaunchedWithExampleRotorDriver()) {
        std::cerr << "gstation: using the built-in element sets of January 2018; `gstation "
                     "update` fetches today's\n";
    }
    return builtinCatalogue();
}

std::vector<ElementSet> selectForCommandLine(const std::vector<ElementSet> &sets,
                                             const std::vector<std::string> &selectors,
                                             bool allMatches) {
    try {
        return selectSatellites(sets, selectors, allMatches);
    } catch (const AmbiguousSelector &e) {
        throw UsageError(e.what());
    }
}

void printElementErrors(const Catalogue &cat) {
    for (const ParseError &e : cat.errors)
        std::cerr << "gstation: " << e.describe() << "\n";
    if (cat.errorCount > cat.errors.size()) {
        std::cerr << fmt::format("gstation: ... and {} more error(s) not shown\n",
                                 cat.errorCount - cat.errors.size());
    }
    if (cat.errorCount) {
        std::cerr << fmt::format("gstation: skipped {} malformed element set(s) of {}\n",
                                 cat.errorCount, terminalSafe(cat.source));
    }
}

Catalogue loadSelected(const CommonOptions &c) {
    const std::vector<std::string> files = c.sources().elementFiles(c.elements);
    Catalogue cat = files.empty() ? defaultCatalogue() : loadCatalogue(files);
    printElementErrors(cat);
    if (cat.sets.empty())
        throw std::runtime_error(fmt::format("no element sets in {}", cat.source));
    cat.sets = selectForCommandLine(cat.sets, c.satellites, c.allMatches);
    return cat;
}

void keepNearestEpochs(Catalogue &cat, UnixTime t, std::string &note) {
    std::size_t dropped = keepNearestEpochs(cat.sets, t);
    if (!dropped) return;
    std::string said = fmt::format(
        "{} set(s) left out: of the sets of one catalog number, the one whose epoch is nearest "
        "the time is used",
        dropped);
    std::cerr << "gstation: " << said << "\n";
    note += "; " + said;
}

namespace {

Station checkedStation(double latitude, double longitude, double height) {
    Station s{latitude, longitude, height};
    if (auto why = stationProblem(s)) throw UsageError(*why);
    if (s.longitude > 180) s.longitude -= 360;
    return s;
}

std::vector<std::string_view> splitCommas(std::string_view rest) {
    std::vector<std::string_view> parts;
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
    }
    parts.push_back(rest);
    return parts;
}

// The most stations a file may list: each multiplies the search.
constexpr std::size_t kMaxStations = 1000;

// The most a stations file may hold: kMaxStations lines and their comments, with room.
constexpr std::size_t kMaxStationsFileBytes = 4u << 20;

// The lines of a stations file, read without waiting on a FIFO or a device.
std::istringstream stationsText(const std::string &path) {
    RegularFile file(path);
    std::string text = file.read(kMaxStationsFileBytes + 1);
    if (text.size() > kMaxStationsFileBytes)
        throw std::runtime_error(fmt::format("'{}' is too large for a stations file", path));
    return std::istringstream(std::move(text));
}

void readStationsFile(const std::string &path, std::vector<NamedStation> &out) {
    std::istringstream in = stationsText(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.size() > 1000) {
            throw std::runtime_error(fmt::format("{}:{}: the line is too long", path, number));
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        std::vector<std::string_view> f = splitCommas(line);
        auto where = [&](const std::string &why) {
            return std::runtime_error(printable(fmt::format("{}:{}: {}", path, number, why)));
        };
        if (f.size() != 4) throw where("expected NAME,LAT,LON,HEIGHT_M");
        try {
            Station s = checkedStation(parseNumber(f[1], "latitude"),
                                       parseNumber(f[2], "longitude"), parseNumber(f[3], "height"));
            out.push_back(NamedStation{cleanName(f[0]), s});
        } catch (const std::runtime_error &e) {
            if (number == 1) continue;  // a header line
            throw where(e.what());
        }
        if (out.size() > kMaxStations)
            throw where(fmt::format("more than {} stations", kMaxStations));
    }
}

}  // namespace

std::vector<NamedStation> parseStations(const CommonOptions &c) {
    std::vector<NamedStation> out;
    for (const std::string &text : c.stations)
        out.push_back(NamedStation{text, parseStation(text)});
    if (!c.stationsFile.empty()) readStationsFile(c.stationsFile, out);
    if (out.empty())
        out.push_back(NamedStation{"default", c.sources().station(std::nullopt, kDefaultStation)});
    return out;
}

Station singleStation(const CommonOptions &c) {
    if (c.stations.size() > 1 || !c.stationsFile.empty()) {
        throw UsageError("this subcommand takes one --station");
    }
    if (!c.stations.empty()) return parseStation(c.stations.front());
    return c.sources().station(std::nullopt, kDefaultStation);
}

UnixTime resolveTime(const std::string &text, const char *option, const Catalogue &cat,
                     std::string &note) {
    std::string choice = text.empty() ? (cat.builtin ? "epoch" : "now") : text;
    if (isKeyword(choice, "now")) return currentTime();
    if (isKeyword(choice, "epoch")) {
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
    if (!t) throw UsageError(fmt::format("time '{}': {}", choice, why));
    return *t;
}

void checkUsable(UnixTime from, UnixTime to) {
    if (from < kFirstUsableTime || to > kLastUsableTime) {
        throw UsageError("times must lie between 1902 and 2099");
    }
}

void warnFarFromEpoch(const std::vector<ElementSet> &sets, UnixTime from, UnixTime to) {
    std::size_t far = 0;
    double worst = 0.0;
    for (const ElementSet &s : sets) {
        UnixTime epoch = epochTime(s);
        double days = std::max(std::abs(from - epoch), std::abs(to - epoch)) / 86400.0;
        if (days > kFarFromEpochDays) ++far;
        worst = std::max(worst, days);
    }
    if (far) {
        std::cerr << fmt::format(
            "gstation: warning: {} element set(s) are used up to {:.0f} days from their epoch; "
            "predictions drift away from the epoch (`gstation update` fetches current sets)\n",
            far, worst);
    }
}

void keepSoundOrbits(std::vector<ElementSet> &sets, UnixTime from, UnixTime to) {
    std::erase_if(sets, [&](const ElementSet &s) {
        std::optional<OrbitProblem> problem = orbitProblem(s, from, to);
        if (problem) {
            std::cerr << "gstation: "
                      << terminalSafe(fmt::format("{} ({}): {}; left out", s.label(),
                                                  s.catalogNumber, problem->why))
                      << "\n";
        }
        return problem.has_value();
    });
}

void addZoneOptions(CLI::App &cmd, ZoneOptions &z) {
    auto *local = cmd.add_flag(
        "--local", z.local, "Show times in the system's time zone instead of UTC (JSON stays UTC)");
    auto *zone = cmd.add_option("--tz", z.zone,
                                "Show times in this time zone (Europe/Amsterdam) instead of UTC")
                     ->check(nonEmpty("an empty time zone"));
    local->excludes(zone);
}

ZoneChoice::ZoneChoice(const ZoneOptions &z) {
    if (!z.zone.empty()) {
        try {
            zone_ = std::make_unique<ScopedTimeZone>(z.zone);
        } catch (const std::invalid_argument &e) {
            throw UsageError(e.what());
        }
    }
    if (z.local || zone_) display_ = TimeDisplay::local();
}

int outputWritten() {
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write the output");
    return 0;
}

}  // namespace gstation
