// Column-exact parsing of two-line element sets.
#include "elements/tle.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace gstation {
namespace {

constexpr std::size_t kLineLength = 69;

// A field of a line, by its first and last column (counted from 1, inclusive).
struct Field {
    int first;
    int last;
    const char *name;
};

// Columns that hold a single required character in each line.
struct FixedChar {
    int column;
    char value;
};
constexpr std::array kLine1Blanks = {FixedChar{2, ' '},  FixedChar{9, ' '},  FixedChar{18, ' '},
                                     FixedChar{24, '.'}, FixedChar{33, ' '}, FixedChar{44, ' '},
                                     FixedChar{53, ' '}, FixedChar{62, ' '}, FixedChar{64, ' '}};
constexpr std::array kLine2Blanks = {FixedChar{2, ' '},  FixedChar{8, ' '},  FixedChar{12, '.'},
                                     FixedChar{17, ' '}, FixedChar{21, '.'}, FixedChar{26, ' '},
                                     FixedChar{34, ' '}, FixedChar{38, '.'}, FixedChar{43, ' '},
                                     FixedChar{47, '.'}, FixedChar{52, ' '}, FixedChar{55, '.'}};

constexpr Field kCatalog{3, 7, "catalog number"};
constexpr Field kEpochYear{19, 20, "epoch year"};
constexpr Field kEpochDay{21, 32, "epoch day"};
constexpr Field kMeanMotionDot{34, 43, "first derivative of the mean motion"};
constexpr Field kMeanMotionDdot{45, 52, "second derivative of the mean motion"};
constexpr Field kBstar{54, 61, "drag term"};
constexpr Field kInclination{9, 16, "inclination"};
constexpr Field kAscendingNode{18, 25, "ascending node"};
constexpr Field kEccentricity{27, 33, "eccentricity"};
constexpr Field kArgumentOfPerigee{35, 42, "argument of perigee"};
constexpr Field kMeanAnomaly{44, 51, "mean anomaly"};
constexpr Field kMeanMotion{53, 63, "mean motion"};
constexpr Field kRevolution{64, 68, "revolution number"};
constexpr Field kDesignator{10, 17, "international designator"};
constexpr Field kElementSetNumber{65, 68, "element set number"};
constexpr int kClassificationColumn = 8;
constexpr int kEphemerisColumn = 63;

// Reads the fields of one line; the first failure is kept with its column.
class LineReader {
  public:
    LineReader(std::string_view line, int lineIndex, ParseError &error)
        : line_(line), lineIndex_(lineIndex), error_(error) {}

    bool ok() const { return ok_; }

    bool fail(int column, std::string message) {
        if (ok_) {
            error_.line = lineIndex_;
            error_.column = column;
            error_.message = std::move(message);
            ok_ = false;
        }
        return false;
    }

    std::string_view text(Field f) const {
        return line_.substr(static_cast<std::size_t>(f.first - 1),
                            static_cast<std::size_t>(f.last - f.first + 1));
    }

    void expectChars(const auto &table) {
        for (const FixedChar &c : table) {
            char got = line_[static_cast<std::size_t>(c.column - 1)];
            if (got != c.value) {
                fail(c.column, c.value == ' '
                                   ? fmt::format("expected a blank, found '{}'", got)
                                   : fmt::format("expected '{}', found '{}'", c.value, got));
            }
        }
    }

    // A decimal number right-aligned in its field, with optional sign and point.
    double decimal(Field f) {
        std::string_view s = text(f);
        std::size_t start = s.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            fail(f.first, fmt::format("{} is blank", f.name));
            return 0.0;
        }
        s.remove_prefix(start);
        if (s.front() == '+') s.remove_prefix(1);
        bool digit = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            char ch = s[i];
            bool sign = (ch == '-' && i == 0);
            if (ch >= '0' && ch <= '9') digit = true;
            if (!(ch >= '0' && ch <= '9') && ch != '.' && !sign) {
                fail(f.first + static_cast<int>(start + i),
                     fmt::format("unexpected '{}' in the {}", ch, f.name));
                return 0.0;
            }
        }
        double value = 0.0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (!digit || ec != std::errc() || end != s.data() + s.size()) {
            fail(f.first, fmt::format("{} '{}' is not a number", f.name, text(f)));
            return 0.0;
        }
        return value;
    }

    // Digits right-aligned in their field: leading blanks allowed, and a blank field
    // means 0 where `blank` allows it.
    enum class Blank { Zero, Rejected };
    int integer(Field f, Blank blank = Blank::Zero) {
        int value = 0;
        bool leading = true;
        for (int col = f.first; col <= f.last; ++col) {
            char ch = line_[static_cast<std::size_t>(col - 1)];
            if (ch == ' ' && leading) continue;
            if (ch < '0' || ch > '9') {
                fail(col, fmt::format("unexpected '{}' in the {}", ch, f.name));
                return 0;
            }
            leading = false;
            value = value * 10 + (ch - '0');
        }
        if (leading && blank == Blank::Rejected) fail(f.first, fmt::format("{} is blank", f.name));
        return value;
    }

    // Exactly as many digits as the field has columns.
    int digits(Field f) {
        for (int col = f.first; col <= f.last; ++col) {
            char ch = line_[static_cast<std::size_t>(col - 1)];
            if (ch < '0' || ch > '9') {
                fail(col,
                     fmt::format("the {} needs a digit in column {}, found '{}'", f.name, col, ch));
                return 0;
            }
        }
        return integer(f);
    }

    // Digits with the decimal point implied before the first one.
    double impliedFraction(Field f) {
        double value = 0.0;
        double scale = 0.1;
        for (int col = f.first; col <= f.last; ++col) {
            char ch = line_[static_cast<std::size_t>(col - 1)];
            if (ch < '0' || ch > '9') {
                fail(col, fmt::format("unexpected '{}' in the {}", ch, f.name));
                return 0.0;
            }
            value += (ch - '0') * scale;
            scale /= 10.0;
        }
        return value;
    }

    // The "SMMMMMSE" form: sign, five mantissa digits after an implied point, exponent.
    double impliedExponent(Field f) {
        std::string_view s = text(f);
        double sign = 1.0;
        if (s[0] == '-') {
            sign = -1.0;
        } else if (s[0] != ' ' && s[0] != '+') {
            fail(f.first, fmt::format("unexpected '{}' in the {}", s[0], f.name));
            return 0.0;
        }
        double mantissa = impliedFraction(Field{f.first + 1, f.first + 5, f.name});
        char expSign = s[6];
        char expDigit = s[7];
        if (expSign != '-' && expSign != '+' && expSign != ' ') {
            fail(f.first + 6, fmt::format("exponent sign of the {} is '{}'", f.name, expSign));
            return 0.0;
        }
        if (expDigit < '0' || expDigit > '9') {
            fail(f.first + 7, fmt::format("exponent of the {} is '{}'", f.name, expDigit));
            return 0.0;
        }
        int exponent = (expDigit - '0') * (expSign == '-' ? -1 : 1);
        // The five digits as a whole number over an exact power of ten: the double nearest
        // the written value, as a decimal reader would give it.
        double digits = std::round(mantissa * 1e5);
        int scale = 5 - exponent;
        return sign *
               (scale >= 0 ? digits / std::pow(10.0, scale) : digits * std::pow(10.0, -scale));
    }

    // Catalog number: five digits, or a letter and four digits (alpha-5 numbering).
    int catalog(Field f) {
        char first = line_[static_cast<std::size_t>(f.first - 1)];
        if (first >= 'A' && first <= 'Z' && first != 'I' && first != 'O') {
            int letter = first - 'A' + 10;
            if (first > 'I') --letter;
            if (first > 'O') --letter;
            return letter * 10000 + integer(Field{f.first + 1, f.last, f.name});
        }
        return integer(f, Blank::Rejected);
    }

    void checksum() {
        int expected = line_[kLineLength - 1] - '0';
        if (expected < 0 || expected > 9) {
            fail(69, fmt::format("checksum '{}' is not a digit", line_[kLineLength - 1]));
            return;
        }
        int actual = lineChecksum(line_);
        if (actual != expected) {
            fail(69, fmt::format("checksum mismatch: the line sums to {}, column 69 says {}",
                                 actual, expected));
        }
    }

  private:
    std::string_view line_;
    int lineIndex_;
    ParseError &error_;
    bool ok_ = true;
};

std::string_view trimRight(std::string_view s) {
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\r' || s.back() == '\t' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view trim(std::string_view s) {
    s = trimRight(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool checkLength(std::string_view line, int lineIndex, ParseError &error) {
    if (line.size() >= kLineLength) return true;
    error.line = lineIndex;
    error.column = static_cast<int>(line.size()) + 1;
    error.message = fmt::format("line {} is truncated: {} columns, {} expected", lineIndex,
                                line.size(), kLineLength);
    return false;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool looksLikeLine(std::string_view line, char number) {
    return line.size() >= 2 && line[0] == number && line[1] == ' ';
}

// Digits with blanks around them, or 0 when the field holds anything else (fields that
// nothing here computes with, which old files fill loosely).
int looseInteger(std::string_view text) {
    int value = 0;
    bool any = false;
    for (char ch : trim(text)) {
        if (ch < '0' || ch > '9') return 0;
        value = value * 10 + (ch - '0');
        any = true;
    }
    return any ? value : 0;
}

std::string_view columns(std::string_view line, Field f) {
    return line.substr(static_cast<std::size_t>(f.first - 1),
                       static_cast<std::size_t>(f.last - f.first + 1));
}

// Classification, international designator ("98067A" becomes "1998-067A"), ephemeris
// type and element set number.
void readLine1Extras(std::string_view line1, ElementSet &s) {
    char cls = line1[kClassificationColumn - 1];
    s.classification = cls == ' ' ? 'U' : cls;
    std::string_view d = trim(columns(line1, kDesignator));
    bool digits = d.size() >= 6 && std::all_of(d.begin(), d.begin() + 5,
                                               [](char ch) { return ch >= '0' && ch <= '9'; });
    if (digits) {
        int year = fullEpochYear((d[0] - '0') * 10 + (d[1] - '0'));
        s.objectId = fmt::format("{}-{}", year, d.substr(2));
    } else {
        s.objectId = std::string(d);
    }
    char eph = line1[kEphemerisColumn - 1];
    s.ephemerisType = eph >= '0' && eph <= '9' ? eph - '0' : 0;
    s.elementSetNumber = looseInteger(columns(line1, kElementSetNumber));
}

// "SMMMMMSE": the sign, five digits after an implied point and a one-digit exponent.
// Zero and an exponent of 0 take the sign '-', as most catalogues write them.
bool impliedExponentField(double value, std::string &out) {
    if (value == 0.0) {
        out = " 00000-0";
        return true;
    }
    double magnitude = std::abs(value);
    int exponent = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    auto mantissa = std::lround(magnitude / std::pow(10.0, exponent) * 1e5);
    if (mantissa >= 100000) {
        mantissa /= 10;
        ++exponent;
    }
    if (exponent < -9 || exponent > 9) return false;
    out = fmt::format("{}{:05d}{}{}", value < 0 ? '-' : ' ', mantissa, exponent <= 0 ? '-' : '+',
                      std::abs(exponent));
    return true;
}

// Catalog numbers from 100000 as a letter (I and O left out) and four digits.
std::string catalogField(int number) {
    if (number < 100000) return fmt::format("{:05d}", number);
    int lead = number / 10000;  // 10 for A
    char letter = static_cast<char>('A' + lead - 10);
    if (letter >= 'I') ++letter;
    if (letter >= 'O') ++letter;
    return fmt::format("{}{:04d}", letter, number % 10000);
}

std::string withChecksum(std::string line) {
    return line + static_cast<char>('0' + lineChecksum(line));
}

}  // namespace

std::string ElementSet::label() const {
    return name.empty() ? fmt::format("{:05d}", catalogNumber) : name;
}

// Control bytes of a damaged or hostile file are shown as \xNN, so that an error message
// cannot move the cursor or recolour the user's terminal.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string ParseError::describe() const {
    if (!path.empty()) return printable(fmt::format("{}: {}: {}", file, path, message));
    if (line == 0) return printable(file.empty() ? message : fmt::format("{}: {}", file, message));
    if (column == 0) return printable(fmt::format("{}:{}: {}", file, line, message));
    return printable(fmt::format("{}:{}:{}: {}", file, line, column, message));
}

int lineChecksum(std::string_view line) {
    int sum = 0;
    for (std::size_t i = 0; i < line.size() && i < kLineLength - 1; ++i) {
        char ch = line[i];
        if (ch >= '0' && ch <= '9') sum += ch - '0';
        if (ch == '-') sum += 1;
    }
    return sum % 10;
}

int fullEpochYear(int twoDigitYear) {
    return twoDigitYear >= 57 ? 1900 + twoDigitYear : 2000 + twoDigitYear;
}

bool parseElementLines(std::string_view line1, std::string_view line2, ElementSet &set,
                       ParseError &error) {
    line1 = trimRight(line1);
    line2 = trimRight(line2);
    if (!checkLength(line1, 1, error) || !checkLength(line2, 2, error)) return false;

    ElementSet s;
    s.name = set.name;
    LineReader one(line1, 1, error);
    if (line1[0] != '1') one.fail(1, fmt::format("line 1 starts with '{}'", line1[0]));
    one.expectChars(kLine1Blanks);
    one.checksum();
    s.catalogNumber = one.catalog(kCatalog);
    s.epochYear = fullEpochYear(one.digits(kEpochYear));
    s.epochDay = one.decimal(kEpochDay);
    s.meanMotionDot2 = one.decimal(kMeanMotionDot);
    s.meanMotionDdot6 = one.impliedExponent(kMeanMotionDdot);
    s.bstar = one.impliedExponent(kBstar);
    readLine1Extras(line1, s);
    if (one.ok()) {
        double daysInYear = isLeapYear(s.epochYear) ? 366.0 : 365.0;
        if (!(s.epochDay >= 1.0 && s.epochDay < daysInYear + 1.0)) {
            one.fail(kEpochDay.first,
                     fmt::format("epoch day {} is not in {} (days 1 to {}, with fraction)",
                                 s.epochDay, s.epochYear, daysInYear));
        }
    }
    if (!one.ok()) return false;

    LineReader two(line2, 2, error);
    if (line2[0] != '2') two.fail(1, fmt::format("line 2 starts with '{}'", line2[0]));
    two.expectChars(kLine2Blanks);
    two.checksum();
    int catalog2 = two.catalog(kCatalog);
    s.inclination = two.decimal(kInclination);
    s.ascendingNode = two.decimal(kAscendingNode);
    s.eccentricity = two.impliedFraction(kEccentricity);
    s.argumentOfPerigee = two.decimal(kArgumentOfPerigee);
    s.meanAnomaly = two.decimal(kMeanAnomaly);
    s.meanMotion = two.decimal(kMeanMotion);
    s.revolutionNumber = two.integer(kRevolution);
    if (two.ok() && catalog2 != s.catalogNumber) {
        two.fail(kCatalog.first, fmt::format("catalog number {} differs from line 1's {}", catalog2,
                                             s.catalogNumber));
    }
    struct Range {
        Field field;
        double value, low, high;
    };
    for (const Range &r : {Range{kInclination, s.inclination, 0.0, 180.0},
                           Range{kAscendingNode, s.ascendingNode, 0.0, 360.0},
                           Range{kArgumentOfPerigee, s.argumentOfPerigee, 0.0, 360.0},
                           Range{kMeanAnomaly, s.meanAnomaly, 0.0, 360.0}}) {
        if (two.ok() && !(r.value >= r.low && r.value <= r.high)) {
            two.fail(r.field.first, fmt::format("{} {} is outside {} to {}", r.field.name, r.value,
                                                r.low, r.high));
        }
    }
    if (two.ok() && !(s.meanMotion > 0.0)) {
        two.fail(kMeanMotion.first, "mean motion must be above 0");
    }
    if (!two.ok()) return false;

    s.line1 = std::string(line1.substr(0, kLineLength));
    s.line2 = std::string(line2.substr(0, kLineLength));
    set = std::move(s);
    return true;
}

void ParseResult::reject(ParseError error) {
    ++errorCount;
    if (errors.size() < kMaxKeptErrors) errors.push_back(std::move(error));
}

void TwoLineReader::reject(int line, int column, std::string message) {
    result_.reject(ParseError{file_, line, column, std::move(message), {}});
}

void TwoLineReader::unusedName() {
    if (!pendingName_.empty()) {
        reject(pendingNameLine_, 1,
               fmt::format("name '{}' is not followed by element lines", pendingName_));
    }
    pendingName_.clear();
}

void TwoLineReader::setLines(std::string_view line1, std::string_view line2, int number) {
    if (std::size_t tab = line2.find('\t'); tab != std::string_view::npos) {
        reject(number + 1, static_cast<int>(tab) + 1,
               "a tab: element lines and names are laid out with spaces");
        pendingName_.clear();
        return;
    }
    ElementSet set;
    set.name = pendingName_;
    ParseError error;
    if (parseElementLines(line1, line2, set, error)) {
        result_.sets.push_back(std::move(set));
    } else {
        reject(number + error.line - 1, error.column, error.message);
    }
    pendingName_.clear();
}

void TwoLineReader::line(std::string_view raw) {
    int number = ++number_;
    std::string_view text = trimRight(raw);
    std::size_t tab = text.find('\t');
    if (havePendingLine1_) {
        havePendingLine1_ = false;
        if (looksLikeLine(text, '2')) {
            setLines(pendingLine1_, text, number - 1);
            return;
        }
        if (tab == std::string_view::npos) {
            reject(number, 1, "line 2 of the set is missing");
            pendingName_.clear();
        }
    }
    if (trim(text).empty() || text.front() == '#') return;
    if (tab != std::string_view::npos) {
        reject(number, static_cast<int>(tab) + 1,
               "a tab: element lines and names are laid out with spaces");
        pendingName_.clear();
        return;
    }
    if (looksLikeLine(text, '1')) {
        pendingLine1_.assign(text);
        havePendingLine1_ = true;
        return;
    }
    if (looksLikeLine(text, '2')) {
        reject(number, 1, "line 2 without a line 1 before it");
        pendingName_.clear();
        return;
    }
    unusedName();
    std::string_view name = trim(text);
    if (name.size() >= 2 && name[0] == '0' && name[1] == ' ') name = trim(name.substr(2));
    pendingName_ = cleanName(name);
    pendingNameLine_ = number;
}

void TwoLineReader::finish() {
    if (havePendingLine1_) {
        havePendingLine1_ = false;
        reject(number_ + 1, 1, "line 2 of the set is missing");
        pendingName_.clear();
    }
    unusedName();
}

ParseResult parseElementSets(std::string_view text, const std::string &fileName) {
    ParseResult result;
    TwoLineReader reader(result, fileName);
    for (std::size_t pos = 0; pos <= text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        reader.line(text.substr(pos, end - pos));
        pos = end + 1;
    }
    reader.finish();
    return result;
}

bool formatElementLines(const ElementSet &set, std::string &line1, std::string &line2,
                        std::string &why) {
    if (set.catalogNumber < 0 || set.catalogNumber > kMaxTwoLineCatalog) {
        why = fmt::format("catalog number {} does not fit two lines (at most {}, Z9999)",
                          set.catalogNumber, kMaxTwoLineCatalog);
        return false;
    }
    if (set.epochYear < kFirstTwoLineYear || set.epochYear > kLastTwoLineYear) {
        why = fmt::format("epoch year {} does not fit two lines ({} to {})", set.epochYear,
                          kFirstTwoLineYear, kLastTwoLineYear);
        return false;
    }
    std::string nddot, bstar;
    bool fits = impliedExponentField(set.meanMotionDdot6, nddot) &&
                impliedExponentField(set.bstar, bstar) && std::abs(set.meanMotionDot2) < 1.0 &&
                set.meanMotion < 100.0 && set.eccentricity < 1.0;
    if (!fits) {
        why =
            "a derivative, the drag term, the mean motion or the eccentricity is too large "
            "for its columns";
        return false;
    }
    // The designator without the century and the hyphen: "1998-067A" becomes "98067A".
    std::string designator;
    if (set.objectId.size() >= 9 && set.objectId[4] == '-') {
        designator = set.objectId.substr(2, 2) + set.objectId.substr(5);
    }
    std::string ndot = fmt::format("{: .8f}", set.meanMotionDot2);
    ndot.erase(1, 1);  // " 0.00002078" becomes " .00002078"
    line1 = withChecksum(fmt::format("1 {}{} {:<8.8} {:02d}{:012.8f} {} {} {} {} {:4d}",
                                     catalogField(set.catalogNumber), set.classification,
                                     designator, set.epochYear % 100, set.epochDay, ndot, nddot,
                                     bstar, set.ephemerisType % 10, set.elementSetNumber % 10000));
    auto eccentricity = std::lround(set.eccentricity * 1e7);
    line2 = withChecksum(fmt::format("2 {} {:8.4f} {:8.4f} {:07d} {:8.4f} {:8.4f} {:11.8f}{:5d}",
                                     catalogField(set.catalogNumber), set.inclination,
                                     set.ascendingNode, std::min(eccentricity, 9999999L),
                                     set.argumentOfPerigee, set.meanAnomaly, set.meanMotion,
                                     set.revolutionNumber % 100000));
    return true;
}

namespace {

// The length of the UTF-8 sequence starting at `i`, or 0 when it is not a valid one.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    std::size_t n = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    if (n == 2 && lead < 0xC2) return 0;                          // overlong
    if (n == 3 && lead == 0xE0 && byte(i + 1) < 0xA0) return 0;   // overlong
    if (n == 3 && lead == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogates
    if (n == 4 && (lead > 0xF4 || (lead == 0xF0 && byte(i + 1) < 0x90) ||
                   (lead == 0xF4 && byte(i + 1) >= 0x90))) {
        return 0;
    }
    return n;
}

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8Length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string cleanName(std::string_view raw) {
    std::string utf8;
    if (validUtf8(raw)) {
        utf8 = raw;
    } else {
        for (char ch : raw) {
            auto byte = static_cast<unsigned char>(ch);
            if (byte < 0x80) {
                utf8 += ch;
            } else {
                utf8 += static_cast<char>(0xC0 | (byte >> 6));
                utf8 += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
    }
    // Control characters, C1 (U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F") as well.
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\x{:02x}", byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += fmt::format("\\x{:02x}", next);
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

}  // namespace gstation
