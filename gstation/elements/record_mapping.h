// From an element set, a station and a UTC instant to the orbit library's record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "elements/tle.h"
#include "elements/utc_time.h"
#include "kepvec.h"

namespace gstation {

struct Station {
    double latitude = 0.0;   // deg, geodetic, north positive
    double longitude = 0.0;  // deg, east positive
    double height = 0.0;     // m above the ellipsoid
};

// The library's day count: the day number of a calendar date (day 0 of January is
// the last day of the year before). Agrees with the calendar from 1901 to 2099.
int dayNumber(int year, int month, int day);

// A UTC instant as the record holds it: the day number of its date and the
// fraction of that day.
struct DayInstant {
    double dayNumber;
    double dayFraction;
};
DayInstant dayInstantOf(UnixTime t);

// The UTC instant of an element set's epoch.
UnixTime epochTime(const ElementSet &set);

// The earliest and latest instants the day-number rule handles.
constexpr UnixTime kFirstUsableTime = -2145916800.0;  // 1902-01-01 00:00 UTC
constexpr UnixTime kLastUsableTime = 4102444800.0;    // 2100-01-01 00:00 UTC

// Fills a zeroed record with the set's elements and the station, ready for PROCINIT:
// the phase in 256 units per orbit and the squint referred to the radius vector.
SatelliteRecord satelliteRecordFor(const ElementSet &set, const Station &station);

// A satellite prepared for any number of instants.
class TrackedSatellite {
  public:
    TrackedSatellite(const ElementSet &set, const Station &station);

    // Computes every output of the record for the instant.
    const SatelliteRecord &at(UnixTime t) { return at(t, KEPVEC_GROUP_ALL); }
    // Computes only the output groups asked for (KEPVEC_GROUP_* bits), each exactly as the
    // whole call does; the record's other outputs keep what they held.
    const SatelliteRecord &at(UnixTime t, std::uint16_t groups);
    const SatelliteRecord &record() const { return record_; }
    std::size_t calls() const { return calls_; }  // of at(), since construction

  private:
    SatelliteRecord record_;
    std::size_t calls_ = 0;
    double cachedDay_ = -1e300;  // days since 1970 of the last instant, and its day number
    double cachedDayNumber_ = 0.0;
};

}  // namespace gstation
