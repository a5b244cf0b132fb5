// The integer conventions every conversion of the library follows.
#pragma once

#include <cstdint>
#include <limits>

namespace rotator {

// trunc(x) as a 32-bit signed integer: the fraction dropped towards zero. Values beyond the
// 32-bit range saturate and NaN gives 0, so no conversion is ever undefined.
constexpr int32_t Trunc(double x) {
    if (x != x) return 0;  // NaN
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// a - b formed as a 16-bit signed integer (wrapping as the 16-bit machine did).
constexpr int16_t Difference16(int32_t a, int32_t b) {
    return static_cast<int16_t>(a - b);
}

// The low 16 bits of a 32-bit quantity, taken as signed.
constexpr int16_t Low16(int64_t value) {
    return static_cast<int16_t>(value & 0xFFFF);
}

}  // namespace rotator
