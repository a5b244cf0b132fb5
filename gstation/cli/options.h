// The options that several subcommands share, and their checked parsing.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "elements/catalogue.h"
#include "elements/record_mapping.h"
#include "reports/time_display.h"
#include "station/station_choice.h"

namespace gstation {

// Exit statuses: a command line that cannot be run as given, and any other failure.
inline constexpr int kUsageStatus = 2;
inline constexpr int kFailureStatus = 1;

// A command line that asks for something impossible (a value out of range, a text that is
// not a time): the program ends with kUsageStatus.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs `parse` on an option's text: its failure (a std::runtime_error) is a usage error.
template <class Parse>
auto asUsage(Parse &&parse) -> decltype(parse()) {
    try {
        return parse();
    } catch (const UsageError &) {
        throw;
    } catch (const std::runtime_error &e) {
        throw UsageError(e.what());
    }
}

// The highest radio frequency a --downlink or --uplink may name, MHz (300 GHz).
inline constexpr double kHighestFrequencyMHz = 300000.0;

// The station used when none is given: a site in the Netherlands.
inline constexpr Station kDefaultStation{52.0, 4.5, 10.0};

// Element data, satellite choice and station, as every prediction subcommand takes them.
struct CommonOptions {
    std::vector<std::string> elements;  // files, folders or "-" (standard input)
    std::vector<std::string> satellites;
    std::vector<std::string> stations;  // --station, each LAT,LON[,HEIGHT_M]
    std::string stationsFile;           // --stations: CSV of name, latitude, longitude, height
    bool allMatches = false;            // --all-matches: a --sat starting several names takes all
    std::string config;                 // --config: the station file (else the default one)

    // The station file and the options over it (station/station_choice.h), read when first
    // asked for: every subcommand takes its station and element files from here.
    StationSources &sources() const {
        if (!sources_) sources_.emplace(config);
        return *sources_;
    }

  private:
    mutable std::optional<StationSources> sources_;
};

// A station with the name the reports show.
struct NamedStation {
    std::string name;
    Station station;
};

// Every station asked for: each --station, then the lines of --stations FILE; when none is,
// the station file's [station], else the default station.
std::vector<NamedStation> parseStations(const CommonOptions &c);
// The one station of a subcommand that takes a single one: --station, else the station
// file's, else the default one.
Station singleStation(const CommonOptions &c);

// Of several sets of one catalog number, keeps the one whose epoch is nearest `t` and says
// so on stderr and in `note` (the report's account of its sets).
void keepNearestEpochs(Catalogue &cat, UnixTime t, std::string &note);

// --elements, --sat, --station, --stations and --config.
void addCommonOptions(CLI::App &cmd, CommonOptions &c);
// --config alone, for a subcommand that takes no element data.
void addConfigOption(CLI::App &cmd, std::string &config);

// A finite decimal number (blanks around it allowed); throws UsageError naming `what` otherwise.
double parseNumber(std::string_view text, const char *what);

// Checks a numeric option's text before it is converted: a finite decimal from `low` to
// `high` (above `low` when `aboveLow`); anything else is a usage error naming the range.
CLI::Validator numberIn(double low, double high, bool aboveLow = false);

// A whole count from 1 to `most`, or (when `all` is given) that keyword in any case.
CLI::Validator countOr(double most, const char *all = nullptr);

// Whether an option's text is the keyword, case ignored ("now", "Epoch", "ALL").
bool isKeyword(std::string_view text, std::string_view keyword);

// "LAT,LON[,HEIGHT_M]", checked; an empty text is the default station.
Station parseStation(const std::string &text);

// The element sets used when none are named: the cached sets of `gstation update` when
// there are any, else the built-in sets with one line on stderr saying how old they are.
Catalogue defaultCatalogue();

// selectSatellites, a selector that starts several satellites' names a usage error.
std::vector<ElementSet> selectForCommandLine(const std::vector<ElementSet> &sets,
                                             const std::vector<std::string> &selectors,
                                             bool allMatches = false);

// Prints the errors of loaded element sets on stderr, escaped: the first few of each file,
// how many more there were, and how many sets were skipped.
void printElementErrors(const Catalogue &cat);

// Loads the element sets (those of --elements, else the station file's [elements], else the
// default ones), prints their errors on stderr
// and keeps the selected satellites; throws when nothing is left to work on. Every subcommand
// loads its element data here.
Catalogue loadSelected(const CommonOptions &c);

// A time option: ISO-8601, "now", or "epoch" (the newest epoch of the sets). Without one,
// the built-in sets start at their epoch and a file of sets starts now. `note` receives
// the sentence that says which time was chosen and why, when it is an epoch.
UnixTime resolveTime(const std::string &text, const char *option, const Catalogue &cat,
                     std::string &note);

// Throws unless [from, to] lies in the years the model accepts.
void checkUsable(UnixTime from, UnixTime to);

// Warns on stderr of sets used far from their epoch anywhere in [from, to].
void warnFarFromEpoch(const std::vector<ElementSet> &sets, UnixTime from, UnixTime to);

// Leaves out the sets whose orbit the model cannot follow in [from, to] (unsound elements,
// an orbit that decays), each with one line on stderr saying so.
void keepSoundOrbits(std::vector<ElementSet> &sets, UnixTime from, UnixTime to);

// --local and --tz ZONE: how tables show times (UTC without either).
struct ZoneOptions {
    bool local = false;
    std::string zone;
};
void addZoneOptions(CLI::App &cmd, ZoneOptions &z);

// The time display the options ask for; a named zone stays the process's zone while this
// lives.
class ZoneChoice {
  public:
    explicit ZoneChoice(const ZoneOptions &z);
    const TimeDisplay &display() const { return display_; }

  private:
    std::unique_ptr<ScopedTimeZone> zone_;
    TimeDisplay display_;
};

// Flushes standard output; a full disk or a closed pipe is an error, not a silent success.
int outputWritten();

}  // namespace gstation
