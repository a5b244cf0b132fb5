// Element sets in the two-line format: parsing with column checks and both checksums,
// and writing them back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gstation {

// One element set in the two-line format's own units, from two lines or an OMM record.
struct ElementSet {
    std::string name;              // name line, trimmed, in UTF-8; empty when the set had none
    int catalogNumber = 0;         // line 1 columns 3-7 (alpha-5 letters decoded); OMM: 9 digits
    std::string objectId;          // international designator "1998-067A"; may be empty
    char classification = 'U';     // U, C or S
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
    int elementSetNumber = 0;
    int ephemerisType = 0;
    std::string line1;  // the two lines as read (69 columns each); empty from an OMM record
    std::string line2;

    // The name if there is one, else the catalog number.
    std::string label() const;
};

// Why a set was rejected, with the place: line counted from 1, column from 1 (0: the whole
// line); in an XML or JSON document the element's path instead.
struct ParseError {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
    std::string path;  // "/ndm/omm[3]" or "[17]"; empty in a line-oriented file

    // "file:line:column: message" or "file: path: message", control bytes as \xNN.
    std::string describe() const;
};

// Errors kept of one file; the others are only counted.
inline constexpr std::size_t kMaxKeptErrors = 20;

struct ParseResult {
    std::vector<ElementSet> sets;
    std::vector<ParseError> errors;  // the first kMaxKeptErrors of the skipped sets
    std::size_t errorCount = 0;      // every skipped set

    void reject(ParseError error);
};

// Reads two-line sets line by line, so that a file need not be held whole. Blank lines
// and lines starting with '#' are ignored; a malformed set is skipped with an error and
// the others still load.
class TwoLineReader {
  public:
    TwoLineReader(ParseResult &result, std::string fileName)
        : result_(result), file_(std::move(fileName)) {}
    void line(std::string_view text);  // the next line, without its '\n'
    void finish();                     // after the last line

  private:
    void setLines(std::string_view line1, std::string_view line2, int number);
    void reject(int line, int column, std::string message);
    void unusedName();

    ParseResult &result_;
    std::string file_;
    int number_ = 0;  // of the line last given
    std::string pendingName_;
    int pendingNameLine_ = 0;
    std::string pendingLine1_;  // a line 1 waiting for its line 2
    bool havePendingLine1_ = false;
};

// Parses every set of a text with a TwoLineReader.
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
inline constexpr int kFirstTwoLineYear = 1957;
inline constexpr int kLastTwoLineYear = 2056;
// The largest catalog number two lines can hold: Z9999 in alpha-5 numbering.
inline constexpr int kMaxTwoLineCatalog = 339999;

// The two lines of a set, columns and checksums as the format asks; false with the
// reason when the set does not fit the format (catalog number or epoch year).
bool formatElementLines(const ElementSet &set, std::string &line1, std::string &line2,
                        std::string &why);

// A name as the program keeps it: UTF-8 as it is, any other bytes read as Latin-1, and
// control characters written as \xNN, so that no output carries them raw.
std::string cleanName(std::string_view raw);

// Control bytes shown as \xNN (for error messages from hostile files).
std::string printable(std::string_view text);

}  // namespace gstation
