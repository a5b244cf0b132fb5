// Loading element sets (a file or the built-in ones) and choosing satellites among them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "elements/tle.h"
#include "elements/utc_time.h"

namespace gstation {

// The element sets shipped with the program (data/amateur-weather-2018.tle).
std::string_view builtinElementSets();
extern const char *const kBuiltinElementSetsName;

struct Catalogue {
    std::vector<ElementSet> sets;
    std::vector<ParseError> errors;  // the first few of each file
    std::string source;              // "built-in data/... " or the file names
    bool builtin = false;
    std::size_t errorCount = 0;  // every set skipped
    // Sets from the cache of downloads: when the oldest of their sources was fetched.
    std::optional<UnixTime> fetched = std::nullopt;
};

// Reads element sets from files, folders or standard input ("-"), in any of the formats
// (readElements); throws std::runtime_error when one cannot be read or holds no element data.
Catalogue loadCatalogue(const std::string &path);
Catalogue loadCatalogue(const std::vector<std::string> &paths);
Catalogue builtinCatalogue();

// Where several sets have one catalog number, keeps the one whose epoch is nearest `t`
// (the first of those equally near); the order of the others is kept. Returns how many
// sets were left out.
std::size_t keepNearestEpochs(std::vector<ElementSet> &sets, UnixTime t);

// A selector that only starts the names of several satellites (a mistake of the command
// line rather than of the data).
class AmbiguousSelector : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The sets matching any of the selectors. A selector is a catalog number (up to nine digits,
// or alpha-5 as "T0002"), or a name compared without case, blanks and punctuation, a number
// in it compared as a number ("noaa19" is "NOAA 19", "AO-07" is "AO-7" but never "AO-73"):
// the sets whose whole name, or the part of it in parentheses or before them, is the
// selector; else those with a word of the name that starts with it ("ISS" picks "ISS (ZARYA)"
// but not "SWISSCUBE"). No selectors: every set. Throws std::runtime_error naming a selector
// that matches nothing (with the nearest names), and one that only starts the names of
// satellites of several catalog numbers (AmbiguousSelector, listing them) unless `allMatches`.
std::vector<ElementSet> selectSatellites(const std::vector<ElementSet> &sets,
                                         const std::vector<std::string> &selectors,
                                         bool allMatches = false);

}  // namespace gstation
