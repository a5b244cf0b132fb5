// The virtual clock of the rotator fuzz target.
#pragma once

#include <cstdint>

namespace fuzzclock {

inline constexpr int64_t kAccessMilliseconds = 1;
inline constexpr int64_t kReadingMilliseconds = 100;

int64_t &now();

}  // namespace fuzzclock
