// The constants of the orbit library's model that the program itself needs, stated once:
// the pass search's bounds and the reports use these and no digits of their own.
#pragma once

#include <numbers>

namespace gstation {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kDegree = kPi / 180.0;  // rad
inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kEquatorialRadius = 6378.137;  // km, of the library's ellipsoid
// The earth's turn against the equinox: a full turn a day plus the sun's mean motion.
inline constexpr double kTropicalYear = 365.242197;                         // days
inline constexpr double kSiderealRate = 2 * kPi + 2 * kPi / kTropicalYear;  // rad/day
inline constexpr double kEarthRotation = kSiderealRate / kSecondsPerDay;    // rad/s
// The sine of the sun's elevation below which the station's sky counts as dark.
inline constexpr double kTwilightLimit = -0.17;

}  // namespace gstation
