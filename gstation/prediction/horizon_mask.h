// A station's horizon mask from a text file: one azimuth and elevation per line.
#pragma once

#include <string>
#include <string_view>

#include "prediction/passes.h"

namespace gstation {

// Lines of "AZIMUTH ELEVATION" in degrees (a comma, blanks or tabs between them); blank
// lines and text after '#' are ignored. Azimuths are folded into [0, 360) and must differ;
// elevations lie from kLowestHorizon to kHighestHorizon. Between the points the horizon is
// interpolated in azimuth, across north from the last point to the first. Throws
// std::runtime_error naming the file and line of the first fault.
Horizon parseHorizonMask(std::string_view text, const std::string &fileName);

// Reads and parses a mask file of at most kMostMaskBytes; only a regular file is read (a
// FIFO or a device is refused unopened, so that nothing waits on it).
Horizon loadHorizonMask(const std::string &path);

inline constexpr double kLowestHorizon = -10.0;  // deg: a mountain station looks down a little
inline constexpr double kHighestHorizon = 80.0;  // deg: above this no pass could be seen
inline constexpr std::size_t kMostMaskPoints = 3600;
inline constexpr std::size_t kMostMaskBytes = 1 << 20;

}  // namespace gstation
