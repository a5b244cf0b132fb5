// Column-exact parsing of two-line element sets.
#include "tle.h"

#include <fmt/format.h>
#include <array>
#include <charconv>
#include <cmath>

namespace gstation {
namespace {

// Columns 1 to 69, the last of them the checksum digit. Longer lines are accepted and cut; shorter
// ones are refused by checkLength.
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
// The tables also hold the decimal points that stand at fixed columns: in "18020.89808844" the
// point at column 24 parts day 020 from its fraction.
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
// No separator column precedes this field: in "15.54190080 95614" the blank belongs to it, giving
// revolution 9561, and the final 4 is the checksum.
constexpr Field kRevolution{64, 68, "revolution number"};

// Reads the fields of one line; the first failure is kept with its column.
class LineReader {
  public:
    // The reader keeps a view and a reference, so the line and the error must outlive it. Its
    // methods index columns without a bounds check and rely on checkLength having run first.
    LineReader(std::string_view line, int lineIndex, ParseError &error)
        : line_(line), lineIndex_(lineIndex), error_(error) {}

    bool ok() const { return ok_; }

    // Reading may go on after a failure, since later messages are dropped and parseElementLines
    // tests ok() before it hands the values on. The order of the calls thus decides which error
    // the user sees.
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
        // from_chars alone would also accept "1e5", "inf" or "nan", so the characters are checked
        // first. A blank after the number counts as unexpected, which enforces the right
        // alignment.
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
        // Comparing end catches input that is read in part: "1.2.3" passes the check above, but
        // from_chars stops after "1.2".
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
        // The fields read here have at most five columns, so the value stays within 99999 and
        // cannot overflow. A blank is skipped before the first digit and rejected after it: "
        // 561" gives 561, "5 61" an error.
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
        // integer() would take " 8" as 8, so each column is tested here first.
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
        // "0003646" gives 3 * 1e-4 + 6 * 1e-5 + 4 * 1e-6 + 6 * 1e-7 = 0.0003646. Blanks are not
        // allowed, not even in front.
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
        // " 38550-4" is read as +0.38550 * 10^-4 = 3.855e-5. The fixed offsets below need a field
        // of eight columns, which both fields passed in have.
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
        return sign * mantissa * std::pow(10.0, exponent);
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

// Also removes the carriage return that files with CRLF line ends keep after the split at '\n',
// before it can count as a column.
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
    // Points at the first missing column: a line of 60 characters is reported at column 61.
    error.column = static_cast<int>(line.size()) + 1;
    error.message = fmt::format("line {} is truncated: {} columns, {} expected", lineIndex,
                                line.size(), kLineLength);
    return false;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The blank tells an element line from a name that begins with the same digit, such as
// "1998-067A".
bool looksLikeLine(std::string_view line, char number) {
    return line.size() >= 2 && line[0] == number && line[1] == ' ';
}

}  // namespace

// Pads to five digits, so 900 becomes "00900"; a number above 99999 keeps all its digits.
std::string ElementSet::label() const {
    return name.empty() ? fmt::format("{:05d}", catalogNumber) : name;
}

// Control bytes of a damaged or hostile file are shown as \xNN, so that an error message
// cannot move the cursor or recolour the user's terminal.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // char may be signed, and then bytes from 0x80 up would be negative and count as control
        // bytes. As unsigned values they pass through, so UTF-8 names stay readable.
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
    return printable(fmt::format("{}:{}:{}: {}", file, line, column, message));
}

// Adds the digits of columns 1 to 68, counts each minus sign as 1 and anything else as 0, and
// keeps the last digit: a sum of 182 gives 2.
int lineChecksum(std::string_view line) {
    int sum = 0;
    for (std::size_t i = 0; i < line.size() && i < kLineLength - 1; ++i) {
        char ch = line[i];
        if (ch >= '0' && ch <= '9') sum += ch - '0';
        if (ch == '-') sum += 1;
    }
    return sum % 10;
}

// The pivot is 1957, the year of the first satellite: 57 to 99 give 1957 to 1999, and 0 to 56 give
// 2000 to 2056.
int fullEpochYear(int twoDigitYear) {
    return twoDigitYear >= 57 ? 1900 + twoDigitYear : 2000 + twoDigitYear;
}

// On entry set supplies the name; it is overwritten when both lines pass and left as it was
// otherwise. error.line is 1 or 2, counted within the pair, and parseElementSets turns it into a
// line of the file.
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
    if (one.ok()) {
        double daysInYear = isLeapYear(s.epochYear) ? 366.0 : 365.0;
        // Day 1.0 is the start of 1 January, so in 2018 day 365.5 is noon on 31 December and 366.0
        // already belongs to the next year.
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

    // Copies, cut to 69 columns, so the set does not depend on the caller's text.
    s.line1 = std::string(line1.substr(0, kLineLength));
    s.line2 = std::string(line2.substr(0, kLineLength));
    set = std::move(s);
    return true;
}

ParseResult parseElementSets(std::string_view text, const std::string &fileName) {
    std::vector<std::string_view> lines;
    // After the last piece pos lies one past the size, which ends the loop. Text that ends in a
    // newline yields a final empty line, which the loop below skips.
    for (std::size_t pos = 0; pos <= text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }

    ParseResult result;
    std::string pendingName;
    int pendingNameLine = 0;
    auto reject = [&](int line, int column, std::string message) {
        result.errors.push_back(ParseError{fileName, line, column, std::move(message)});
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = trimRight(lines[i]);
        int lineNumber = static_cast<int>(i) + 1;
        if (trim(line).empty() || line.front() == '#') continue;
        if (looksLikeLine(line, '1')) {
            std::string_view next = i + 1 < lines.size() ? trimRight(lines[i + 1]) : "";
            if (!looksLikeLine(next, '2')) {
                reject(lineNumber + 1, 1, "line 2 of the set is missing");
                pendingName.clear();
                continue;
            }
            ElementSet set;
            set.name = pendingName;
            ParseError error;
            if (parseElementLines(line, next, set, error)) {
                result.sets.push_back(std::move(set));
            } else {
                reject(lineNumber + error.line - 1, error.column, error.message);
            }
            pendingName.clear();
            ++i;
            continue;
        }
        if (looksLikeLine(line, '2')) {
            reject(lineNumber, 1, "line 2 without a line 1 before it");
            pendingName.clear();
            continue;
        }
        // Two names in a row: the earlier one is reported and the newer takes its place.
        if (!pendingName.empty()) {
            reject(pendingNameLine, 1,
                   fmt::format("name '{}' is not followed by element lines", pendingName));
        }
        std::string_view name = trim(line);
        // "0 ISS (ZARYA)", the form with a numbered name line, becomes "ISS (ZARYA)".
        if (name.size() >= 2 && name[0] == '0' && name[1] == ' ') name = trim(name.substr(2));
        pendingName = std::string(name);
        pendingNameLine = lineNumber;
    }
    if (!pendingName.empty()) {
        reject(pendingNameLine, 1,
               fmt::format("name '{}' is not followed by element lines", pendingName));
    }
    return result;
}

}  // namespace gstation
