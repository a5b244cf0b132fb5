// Element sets in the two-line format: parsing with column checks and both checksums.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gstation {

// One element set as the two lines give it, in the lines' own units.
struct ElementSet {
    std::string name;              // name line, trimmed; empty when the set had none
    int catalogNumber = 0;         // line 1 columns 3-7 (alpha-5 letters decoded)
    int epochYear = 0;             // full year (57-99 -> 19xx, 00-56 -> 20xx)
    double epochDay = 0.0;         // day of the year with fraction, 1.0 = start of 1 January
    double meanMotionDot2 = 0.0;   // first derivative of the mean motion / 2, rev/day^2
    double meanMotionDdot6 = 0.0;  // second derivative / 6, rev/day^3
    double bstar = 0.0;            // drag term, 1/earth radii
    double inclination = 0.0;      // deg
    double ascendingNode = 0.0;    // deg
    double eccentricity = 0.0;
    double argumentOfPerigee = 0.0;  // deg
    double meanAnomaly = 0.0;        // deg
    double meanMotion = 0.0;         // rev/day
    int revolutionNumber = 0;        // at epoch
    std::string line1;               // the two lines as read (69 columns each)
    std::string line2;

    // The name if there is one, else the catalog number.
    std::string label() const;
};

// Why a set was rejected, with the place: line counted from 1, column from 1.
struct ParseError {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;

    std::string describe() const;  // "file:line:column: message", control bytes as \xNN
};

struct ParseResult {
    std::vector<ElementSet> sets;
    std::vector<ParseError> errors;  // one per skipped set
};

// Parses every set of a text; a malformed set is skipped with an error and the
// others still load. Blank lines and lines starting with '#' are ignored.
ParseResult parseElementSets(std::string_view text, const std::string &fileName);

// Parses one pair of lines; on failure returns false and fills `error` (its
// line numbers are 1 for the first line and 2 for the second).
bool parseElementLines(std::string_view line1, std::string_view line2, ElementSet &set,
                       ParseError &error);

// The checksum of one line: the sum of its digits in columns 1-68, each '-' counting 1, modulo 10.
int lineChecksum(std::string_view line);

// The text with its control bytes shown as \xNN, safe to print on a terminal.
std::string printable(std::string_view text);

// The full year of a two-digit epoch year.
int fullEpochYear(int twoDigitYear);

}  // namespace gstation
