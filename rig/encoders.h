// Number encoders: the decimal text of a port number and the digits that the two command
// protocols carry for a frequency. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace rig {

// Zero-terminated decimal text, minus sign when negative ("-32768" at the longest).
using DecimalText = std::array<char, 7>;
DecimalText IntToText(int16_t n);

// Packed decimal digits, least significant byte first: byte 0 holds the 10 Hz and 1 Hz
// digits, byte 4 the 1 GHz and 100 MHz digits.
using Bcd5 = std::array<uint8_t, 5>;
// The 1 kHz/100 Hz, 100 kHz/10 kHz and 10 MHz/1 MHz bytes of Bcd5.
using Bcd3 = std::array<uint8_t, 3>;
// The frequency in hertz as 11 decimal characters, most significant first.
using Digits11 = std::array<char, 11>;

// Frequencies are taken in MHz and rounded to the nearest hertz, halves upward. Non-finite,
// negative and values above 2147.483647 MHz (whose hertz do not fit 32 bits) are refused.
std::optional<Bcd5> FrequencyToBcd(double megahertz);
std::optional<Bcd3> OffsetToBcd(double megahertz);
std::optional<Digits11> FrequencyToDigits(double megahertz);

}  // namespace rig
