// UTC instants: seconds since 1970-01-01 00:00 UTC, leap seconds not counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gstation {

using UnixTime = double;

struct CivilDate {
    int year;
    int month;  // 1-12
    int day;    // 1-31
};

// Days since 1970-01-01 of a civil (proleptic Gregorian) date, and back.
std::int64_t daysFromCivil(CivilDate date);
CivilDate civilFromDays(std::int64_t days);

// Parses "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.fff]]" (T or blank), with an optional
// "Z" or "+HH:MM"/"-HH:MM" offset; no offset means UTC. Returns nothing when the
// text is not such a time; `why` then says what is wrong.
std::optional<UnixTime> parseIsoTime(std::string_view text, std::string &why);

// "2018-01-21 05:09:31" (rounded to the second).
std::string formatUtc(UnixTime t);
// "2018-01-21T05:09:31Z" (rounded to the second), for JSON and CSV.
std::string formatIso(UnixTime t);
// The same appended to `out`, without a string of its own (a CSV row has five).
void appendIso(std::string &out, UnixTime t);
// "05:09:31"
std::string formatClock(UnixTime t);

UnixTime currentTime();

}  // namespace gstation
