// Civil dates and ISO-8601 times in UTC.
#include "elements/utc_time.h"

#include <fmt/format.h>
#include <chrono>
#include <cmath>
#include <iterator>

namespace gstation {

std::int64_t daysFromCivil(CivilDate date) {
    // Counts in 400-year eras starting on 1 March, so the leap day ends a year.
    std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yearOfEra = y - era * 400;
    std::int64_t m = date.month;
    std::int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t dayOfEra = days - era * 146097;
    std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t mp = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return CivilDate{year, month, day};
}

namespace {

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view s, std::size_t &pos, std::size_t count, int &value) {
    if (pos + count > s.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char ch = s[pos + i];
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    pos += count;
    return true;
}

bool literal(std::string_view s, std::size_t &pos, char ch) {
    if (pos < s.size() && s[pos] == ch) {
        ++pos;
        return true;
    }
    return false;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<UnixTime> parseIsoTime(std::string_view s, std::string &why) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    double fraction = 0.0;
    why = "expected YYYY-MM-DD[THH:MM[:SS]][Z|+HH:MM]";
    if (!digits(s, pos, 4, year) || !literal(s, pos, '-') || !digits(s, pos, 2, month) ||
        !literal(s, pos, '-') || !digits(s, pos, 2, day)) {
        return std::nullopt;
    }
    if (literal(s, pos, 'T') || literal(s, pos, 't') || literal(s, pos, ' ')) {
        if (!digits(s, pos, 2, hour) || !literal(s, pos, ':') || !digits(s, pos, 2, minute)) {
            return std::nullopt;
        }
        if (literal(s, pos, ':')) {
            if (!digits(s, pos, 2, second)) return std::nullopt;
            if (literal(s, pos, '.') || literal(s, pos, ',')) {
                double scale = 0.1;
                std::size_t start = pos;
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                    fraction += (s[pos] - '0') * scale;
                    scale /= 10.0;
                    ++pos;
                }
                if (pos == start) return std::nullopt;
            }
        }
    }
    int offsetMinutes = 0;
    if (literal(s, pos, 'Z') || literal(s, pos, 'z')) {
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0, om = 0;
        if (!digits(s, pos, 2, oh)) return std::nullopt;
        literal(s, pos, ':');
        if (!digits(s, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) {
            why = "the UTC offset is out of range";
            return std::nullopt;
        }
        offsetMinutes = sign * (oh * 60 + om);
    }
    if (pos != s.size()) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        why = "no such date";
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) {
        why = "no such time of day (leap seconds are not supported)";
        return std::nullopt;
    }
    std::int64_t days = daysFromCivil(CivilDate{year, month, day});
    double seconds = static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second +
                     fraction - offsetMinutes * 60.0;
    why.clear();
    return seconds;
}

namespace {
struct Parts {
    CivilDate date;
    int hour, minute, second;
};
Parts split(UnixTime t) {
    auto whole = static_cast<std::int64_t>(std::llround(t));
    std::int64_t days = whole >= 0 ? whole / 86400 : (whole - 86399) / 86400;
    auto secs = static_cast<int>(whole - days * 86400);
    return Parts{civilFromDays(days), secs / 3600, secs / 60 % 60, secs % 60};
}

// Writes `value` as `width` decimal digits ending at `end`.
void putDigits(char *end, int value, int width) {
    for (int i = 1; i <= width; ++i, value /= 10)
        end[-i] = static_cast<char>('0' + value % 10);
}
}  // namespace

std::string formatUtc(UnixTime t) {
    Parts p = split(t);
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", p.date.year, p.date.month,
                       p.date.day, p.hour, p.minute, p.second);
}

std::string formatIso(UnixTime t) {
    std::string out;
    appendIso(out, t);
    return out;
}

void appendIso(std::string &out, UnixTime t) {
    Parts p = split(t);
    if (p.date.year >= 0 && p.date.year <= 9999) {  // the usual case, without the formatter
        char text[] = "0000-00-00T00:00:00Z";
        putDigits(text + 4, p.date.year, 4);
        putDigits(text + 7, p.date.month, 2);
        putDigits(text + 10, p.date.day, 2);
        putDigits(text + 13, p.hour, 2);
        putDigits(text + 16, p.minute, 2);
        putDigits(text + 19, p.second, 2);
        out.append(text, sizeof text - 1);
        return;
    }
    fmt::format_to(std::back_inserter(out), "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z",
                   p.date.year, p.date.month, p.date.day, p.hour, p.minute, p.second);
}

std::string formatClock(UnixTime t) {
    Parts p = split(t);
    return fmt::format("{:02d}:{:02d}:{:02d}", p.hour, p.minute, p.second);
}

UnixTime currentTime() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace gstation
