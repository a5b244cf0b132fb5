// The options that several subcommands share, and their checked parsing.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "record_mapping.h"

namespace gstation {

// The station used when none is given: a site in the Netherlands.
inline constexpr Station kDefaultStation{52.0, 4.5, 10.0};

// Element data, satellite choice and station, as every prediction subcommand takes them.
struct CommonOptions {
    std::string tle;
    std::vector<std::string> satellites;
    std::string station;
};

void addCommonOptions(CLI::App &cmd, CommonOptions &c);

// A finite decimal number (blanks around it allowed); throws naming `what` otherwise.
double parseNumber(std::string_view text, const char *what);

// "LAT,LON[,HEIGHT_M]", checked; an empty text is the default station.
Station parseStation(const std::string &text);

// Loads the element sets (a file or the built-in ones), prints their errors on stderr and
// keeps the selected satellites; throws when nothing is left to work on.
Catalogue loadSelected(const CommonOptions &c);

// A time option: ISO-8601, "now", or "epoch" (the newest epoch of the sets). Without one,
// the built-in sets start at their epoch and a file of sets starts now. `note` receives
// the sentence that says which time was chosen and why, when it is an epoch.
UnixTime resolveTime(const std::string &text, const char *option, const Catalogue &cat,
                     std::string &note);

// Throws unless [from, to] lies in the years the model accepts.
void checkUsable(UnixTime from, UnixTime to);

// Warns on stderr of sets used far from their epoch.
void warnFarFromEpoch(const std::vector<ElementSet> &sets, UnixTime t);

// Flushes standard output; a full disk or a closed pipe is an error, not a silent success.
int outputWritten();

}  // namespace gstation
