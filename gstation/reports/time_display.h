// How the reports show instants: UTC (the default), or the local time of a time zone.
#pragma once

#include <optional>
#include <string>

#include "elements/utc_time.h"

namespace gstation {

class TimeDisplay {
  public:
    TimeDisplay() = default;  // UTC
    // The local time of the process's time zone (TZ, else the system's), as set when called.
    static TimeDisplay local();

    bool isUtc() const { return !local_; }
    std::string dateTime(UnixTime t) const;       // "2018-01-21 06:09:31"
    std::string date(UnixTime t) const;           // "2018-01-21"
    bool sameDate(UnixTime a, UnixTime b) const;  // date(a) == date(b), without the texts
    std::string clock(UnixTime t) const;          // "06:09:31"
    std::string iso(UnixTime t) const;            // "2018-01-21T06:09:31+01:00", or "...Z" in UTC
    std::string zoneName(UnixTime t) const;       // "UTC", "CET", "CEST"
    // iso(t) appended to `out`, without a string of its own.
    void appendIso(std::string &out, UnixTime t) const;

  private:
    bool local_ = false;
};

// Makes a named zone (a file of the zone database, "Europe/Amsterdam") the process's time
// zone while it lives, and restores the one before. Throws std::invalid_argument for a name
// that is not in the database.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string &name);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace gstation
