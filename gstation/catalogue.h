// Loading element sets (a file or the built-in ones) and choosing satellites among them.
#pragma once

#include <string>
#include <vector>

#include "tle.h"
#include "utc_time.h"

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

// The sets matching any of the selectors: a catalog number, or a name (case-blind,
// the whole name first, else every name containing it). No selectors: every set.
// Throws std::runtime_error naming a selector that matches nothing.
std::vector<ElementSet> selectSatellites(const std::vector<ElementSet> &sets,
                                         const std::vector<std::string> &selectors);

}  // namespace gstation
