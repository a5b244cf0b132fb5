// Number encoders.
#include "encoders.h"

namespace rig {
namespace {

constexpr double kMaxMegahertz = 2147.483647;

std::optional<int32_t> Hertz(double megahertz) {
    // Written so that NaN fails the test as well.
    if (!(megahertz >= 0.0 && megahertz <= kMaxMegahertz)) return std::nullopt;
    // Adding 0.5 before the truncating cast rounds correctly only because the range test has
    // already excluded negatives. At the upper limit the sum still truncates to 2147483647, the
    // largest int32_t.
    return static_cast<int32_t>(megahertz * 1000000.0 + 0.5);
}

}  // namespace

DecimalText IntToText(int16_t n) {
    DecimalText text{};
    char reversed[6];
    int count = 0;
    // Widened before negating, since 32768 does not fit int16_t.
    int32_t value = n < 0 ? -int32_t{n} : int32_t{n};
    // The body runs once even for 0, which gives "0" and not an empty text.
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::size_t at = 0;
    if (n < 0) text[at++] = '-';
    while (count > 0)
        text[at++] = reversed[--count];
    return text;
}

std::optional<Bcd5> FrequencyToBcd(double megahertz) {
    const std::optional<int32_t> hertz = Hertz(megahertz);
    if (!hertz) return std::nullopt;
    int32_t value = *hertz;
    Bcd5 bcd{};
    // Two digits a pass, lowest pair first: 145.5 MHz is 145500000 Hz and becomes 00 00 50 45 01.
    for (uint8_t &byte : bcd) {
        const int32_t units = value % 10;
        value /= 10;
        const int32_t tens = value % 10;
        value /= 10;
        byte = static_cast<uint8_t>(tens * 16 + units);
    }
    return bcd;
}

std::optional<Bcd3> OffsetToBcd(double megahertz) {
    const std::optional<Bcd5> bcd = FrequencyToBcd(megahertz);
    if (!bcd) return std::nullopt;
    // An offset of 0.6 MHz gives 00 60 00.
    return Bcd3{(*bcd)[1], (*bcd)[2], (*bcd)[3]};
}

std::optional<Digits11> FrequencyToDigits(double megahertz) {
    const std::optional<int32_t> hertz = Hertz(megahertz);
    if (!hertz) return std::nullopt;
    int32_t value = *hertz;
    Digits11 digits{};
    // Filled from the back, so short values get leading zeros: 145500000 becomes "00145500000",
    // without a terminator.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        *it = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return digits;
}

}  // namespace rig
