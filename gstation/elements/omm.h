// Orbit Mean-Elements Messages: the keys of one record onto an element set, and the three
// forms a record comes in (CSV with a header row, the XML document, a JSON array).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "elements/tle.h"

namespace gstation {

// The earliest and latest epoch years an OMM record may give: the first satellite's, and
// the last year the program computes (two lines hold 1957 to 2056 only).
inline constexpr int kFirstEpochYear = 1957;
inline constexpr int kLastEpochYear = 2099;
inline constexpr int kMaxOmmCatalog = 999999999;  // NORAD_CAT_ID: up to nine digits

// The most attributes one XML element may have, and the most quoted values a document type
// declaration may hold (its attribute defaults among them); an OMM document has a few. A
// document with more is refused before it is parsed: libxml2 compares each attribute with
// those before it, so that its time grows with the square of their number.
inline constexpr std::size_t kMaxXmlAttributes = 64;

// The longest value of a key that a record may give (an OMM value is a number, a date or a
// name of a few dozen bytes): a record with a longer one is skipped with an error naming
// the key, and no more than this is kept of it meanwhile.
inline constexpr std::size_t kMaxOmmValueBytes = 4096;

// The value of a key in one record, or nullptr when the record lacks it.
using OmmLookup = std::function<const std::string *(std::string_view key)>;

// Fills `set` from the record; on failure returns false with the key at fault and why.
bool elementSetFromOmm(const OmmLookup &lookup, ElementSet &set, std::string &key,
                       std::string &why);

// Reads OMM CSV line by line: the first line that is not blank is the header row.
class OmmCsvReader {
  public:
    OmmCsvReader(ParseResult &result, std::string fileName)
        : result_(result), file_(std::move(fileName)) {}
    void line(std::string_view text);  // the next line, without its '\n'

  private:
    ParseResult &result_;
    std::string file_;
    int number_ = 0;
    std::vector<std::string> header_;
};

// Each reader appends the sets of a text to `result`, a bad record skipped with an error
// naming the file, the record (its line, or its element's path) and the key; a text
// that is not of the form at all ends with one error.
void readOmmCsv(std::string_view text, const std::string &fileName, ParseResult &result);
void readOmmXml(std::string_view text, const std::string &fileName, ParseResult &result);
void readOmmJson(std::string_view text, const std::string &fileName, ParseResult &result);

// The sets as OMM records: CSV with a header row, an NDM XML document, a JSON array.
std::string ommCsv(const std::vector<ElementSet> &sets);
std::string ommXml(const std::vector<ElementSet> &sets);
std::string ommJson(const std::vector<ElementSet> &sets);

// The epoch as OMM writes it: "2018-01-20T21:33:14.841216" (UTC, to the microsecond).
std::string ommEpoch(const ElementSet &set);

}  // namespace gstation
