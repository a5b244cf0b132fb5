// Fixed decimals from the exact binary value: a double below 2^53 is M 2^-k with M an integer
// of at most 53 bits and k >= 0, so that value 10^d is M 10^d 2^-k, an integer shifted right
// by k bits, rounded half to even from the bits shifted out.
#include "reports/fixed_decimals.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace gstation {

namespace {

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000};
constexpr double kExactBelow = 9007199254740992.0;  // 2^53: every double below has a fraction

// value * 10^decimals rounded half to even, for 0 <= value < 2^53.
std::uint64_t scaledAndRounded(double value, int decimals) {
    // The IEEE fields: value = mantissa 2^-shift, the mantissa below 2^53.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    auto biased = static_cast<int>(bits >> 52);  // the sign bit is 0
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int shift = 1074;  // subnormal
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        shift = 1075 - biased;
    }
    std::uint64_t n = mantissa * kPowersOfTen[decimals];  // below 2^63: 2^53 times 1000
    if (shift <= 0) return n;   // an integer already: 2^52 <= value < 2^53, shift 0
    if (shift >= 64) return 0;  // n < 2^63 is below half of 2^shift
    std::uint64_t whole = n >> shift;
    std::uint64_t rest = n & ((std::uint64_t{1} << shift) - 1);
    std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    return whole;
}

}  // namespace

void appendFixed(std::string &out, double value, int decimals) {
    double size = std::fabs(value);
    if (!(size < kExactBelow) || decimals < 0 || decimals > 3) {
        // Not finite, or beyond the integers of a double: as the formatter writes it.
        fmt::format_to(std::back_inserter(out), "{:.{}f}", value, decimals);
        return;
    }
    std::uint64_t scaled = scaledAndRounded(size, decimals);
    char text[32];
    char *end = text + sizeof text, *p = end;
    for (int i = 0; i < decimals; ++i, scaled /= 10)
        *--p = static_cast<char>('0' + scaled % 10);
    if (decimals > 0) *--p = '.';
    do {
        *--p = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    } while (scaled != 0);
    if (std::signbit(value)) *--p = '-';
    out.append(p, end);
}

}  // namespace gstation
