// Local times through the C library's zone database (localtime_r and TZ).
#include "reports/time_display.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace gstation {
namespace {

struct LocalTime {
    std::tm tm;
    bool utc;
};

LocalTime split(UnixTime t, bool local) {
    auto whole = static_cast<std::time_t>(std::llround(t));
    LocalTime out{};
    out.utc = !local;
    if (local) {
        localtime_r(&whole, &out.tm);
    } else {
        gmtime_r(&whole, &out.tm);
    }
    return out;
}

std::string zoneDirectory() {
    const char *dir = std::getenv("TZDIR");
    return dir && *dir ? dir : "/usr/share/zoneinfo";
}

// A zone file of the database starts with these four bytes.
bool isZoneFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string_view(magic, 4) == "TZif";
}

}  // namespace

TimeDisplay TimeDisplay::local() {
    tzset();
    TimeDisplay d;
    d.local_ = true;
    return d;
}

std::string TimeDisplay::dateTime(UnixTime t) const {
    if (!local_) return formatUtc(t);
    LocalTime l = split(t, true);
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", l.tm.tm_year + 1900,
                       l.tm.tm_mon + 1, l.tm.tm_mday, l.tm.tm_hour, l.tm.tm_min, l.tm.tm_sec);
}

std::string TimeDisplay::date(UnixTime t) const {
    return dateTime(t).substr(0, 10);
}

bool TimeDisplay::sameDate(UnixTime a, UnixTime b) const {
    if (!local_) {
        // The whole seconds the texts show, and their days.
        auto day = [](UnixTime t) {
            auto whole = static_cast<std::int64_t>(std::llround(t));
            return whole >= 0 ? whole / 86400 : (whole - 86399) / 86400;
        };
        return day(a) == day(b);
    }
    LocalTime x = split(a, true), y = split(b, true);
    return x.tm.tm_year == y.tm.tm_year && x.tm.tm_yday == y.tm.tm_yday;
}

std::string TimeDisplay::clock(UnixTime t) const {
    return dateTime(t).substr(11);
}

std::string TimeDisplay::iso(UnixTime t) const {
    if (!local_) return formatIso(t);
    LocalTime l = split(t, true);
    long offset = l.tm.tm_gmtoff / 60;
    std::string text = dateTime(t);
    text[10] = 'T';
    return fmt::format("{}{}{:02d}:{:02d}", text, offset < 0 ? '-' : '+', std::labs(offset) / 60,
                       std::labs(offset) % 60);
}

void TimeDisplay::appendIso(std::string &out, UnixTime t) const {
    if (local_) {
        out += iso(t);
    } else {
        gstation::appendIso(out, t);
    }
}

std::string TimeDisplay::zoneName(UnixTime t) const {
    if (!local_) return "UTC";
    LocalTime l = split(t, true);
    return l.tm.tm_zone && *l.tm.tm_zone ? l.tm.tm_zone : "local";
}

ScopedTimeZone::ScopedTimeZone(const std::string &name) {
    bool plain = !name.empty() && name.front() != '/' && name.find("..") == std::string::npos;
    if (!plain || !isZoneFile(zoneDirectory() + "/" + name)) {
        throw std::invalid_argument(
            fmt::format("unknown time zone '{}' (expected a zone of {}, such as Europe/Amsterdam)",
                        name, zoneDirectory()));
    }
    if (const char *tz = std::getenv("TZ")) previous_ = tz;
    setenv("TZ", name.c_str(), 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (previous_) {
        setenv("TZ", previous_->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace gstation
