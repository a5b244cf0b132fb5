#include "serve/json_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace gstation {

namespace {

// Where the JSON library stops writing plain digits: below 1e-4 (a decimal exponent of -4)
// and from 1e15 up (its "digits10" of a double).
constexpr int kPlainFrom = -4;
constexpr int kPlainTo = 15;

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

// "00" to "99", two characters each.
constexpr std::array<char, 200> kTwoDigits = [] {
    std::array<char, 200> d{};
    for (std::size_t i = 0; i < 100; ++i) {
        d[2 * i] = static_cast<char>('0' + i / 10);
        d[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return d;
}();

int decimalDigits(std::uint64_t v) {
    // About log10 from the bit width (1233 / 4096 is just above log10 2), then one correction.
    const int estimate = (64 - std::countl_zero(v | 1)) * 1233 >> 12;
    return estimate + (v >= kPowersOfTen[static_cast<std::size_t>(estimate)] ? 1 : 0);
}

// The eight digits of v < 10^8, leading zeros included, at `out`.
void writeEightDigits(char *out, std::uint32_t v) {
    const std::uint32_t high = v / 10000, low = v % 10000;
    std::memcpy(out, &kTwoDigits[2 * (high / 100)], 2);
    std::memcpy(out + 2, &kTwoDigits[2 * (high % 100)], 2);
    std::memcpy(out + 4, &kTwoDigits[2 * (low / 100)], 2);
    std::memcpy(out + 6, &kTwoDigits[2 * (low % 100)], 2);
}

// The digits of `v`, ending at `end`: eight at a time from the last, then two at a time.
void writeDigits(char *end, std::uint64_t v) {
    while (v >= 100000000) {
        end -= 8;
        writeEightDigits(end, static_cast<std::uint32_t>(v % 100000000));
        v /= 100000000;
    }
    auto rest = static_cast<std::uint32_t>(v);
    while (rest >= 100) {
        end -= 2;
        std::memcpy(end, &kTwoDigits[2 * (rest % 100)], 2);
        rest /= 100;
    }
    if (rest >= 10) {
        std::memcpy(end - 2, &kTwoDigits[2 * rest], 2);
    } else {
        end[-1] = static_cast<char>('0' + rest);
    }
}

// "e-05", "e+21", "e-324": the sign and at least two digits, as the JSON library writes them.
char *writeExponent(char *out, int e) {
    *out++ = 'e';
    *out++ = e < 0 ? '-' : '+';
    const unsigned magnitude = static_cast<unsigned>(e < 0 ? -e : e);
    if (magnitude >= 100) {
        *out++ = static_cast<char>('0' + magnitude / 100);
    }
    std::memcpy(out, &kTwoDigits[2 * (magnitude % 100)], 2);
    return out + 2;
}

// x = digits * 10^exponent, digits without trailing zeros.
struct Decimal {
    std::uint64_t digits;
    int exponent;
};

// Divides by each constant apart, so that no division is a real one.
Decimal withoutTrailingZeros(std::uint64_t digits, int exponent) {
    while (digits % 100000000 == 0) {
        digits /= 100000000;
        exponent += 8;
    }
    if (digits % 10000 == 0) {
        digits /= 10000;
        exponent += 4;
    }
    if (digits % 100 == 0) {
        digits /= 100;
        exponent += 2;
    }
    if (digits % 10 == 0) {
        digits /= 10;
        exponent += 1;
    }
    return {digits, exponent};
}

// x > 0 laid out as the JSON library lays it out.
char *writeDecimal(char *out, Decimal d) {
    // k digits, of which n before the decimal point.
    const int k = decimalDigits(d.digits);
    const int n = k + d.exponent;
    if (k <= n && n <= kPlainTo) {  // "1234000.0"
        writeDigits(out + k, d.digits);
        std::memset(out + k, '0', static_cast<std::size_t>(n - k));
        std::memcpy(out + n, ".0", 2);
        return out + n + 2;
    }
    if (0 < n && n <= kPlainTo) {  // "12.34": the digits, then the first n moved to the left
        writeDigits(out + k + 1, d.digits);
        std::memmove(out, out + 1, static_cast<std::size_t>(n));
        out[n] = '.';
        return out + k + 1;
    }
    if (kPlainFrom < n && n <= 0) {  // "0.001234"
        std::memcpy(out, "0.000", static_cast<std::size_t>(2 - n));
        writeDigits(out + 2 - n + k, d.digits);
        return out + 2 - n + k;
    }
    writeDigits(out + k + 1, d.digits);  // "1.234e-05", "1e+21"
    out[0] = out[1];
    if (k == 1) return writeExponent(out + 1, n - 1);
    out[1] = '.';
    return writeExponent(out + k + 1, n - 1);
}

// The shortest digits that read back as x > 0, the nearest of them to x where several are as
// short (the Dragonbox algorithm, as the formatting library uses it for "{}").
Decimal shortestDigits(double x) {
    const auto shortest = fmt::detail::dragonbox::to_decimal(x);
    return withoutTrailingZeros(shortest.significand, shortest.exponent);
}

__extension__ using Wide = unsigned __int128;

// m / 2^shift rounded to the nearest, ties to even; 0 < shift < 64, the quotient below 2^64.
std::uint64_t roundedShift(Wide m, int shift) {
    const auto high = static_cast<std::uint64_t>(m >> 64), low = static_cast<std::uint64_t>(m);
    const std::uint64_t whole = (high << (64 - shift)) | (low >> shift);
    const std::uint64_t rest = low & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    return whole + (rest > half || (rest == half && (whole & 1) != 0) ? 1 : 0);
}

// Where writeFullDigits() works: from 2^-9 up to below 2^49 (about 0.002 to 5.6e14), where
// its layout is plain digits.
constexpr int kFullFrom = 1014;  // the biased exponents of a double
constexpr int kFullTo = 1071;

// The eight digits of v < 10^8 as the bytes of a word, the first digit in its lowest byte
// (so at the lowest address when stored), each byte the digit's value (0 to 9). Worked out
// in the word's lanes at once: four digits a half, then two a quarter, then one a byte.
std::uint64_t eightDigitValues(std::uint32_t v) {
    std::uint64_t y = (v / 10000) | (std::uint64_t{v % 10000} << 32);
    std::uint64_t z = ((y * 10486) >> 20) & 0x0000007F0000007Fu;  // each half / 100
    y = z | ((y - 100 * z) << 16);
    z = ((y * 103) >> 10) & 0x000F000F000F000Fu;  // each quarter / 10
    return z | ((y - 10 * z) << 8);
}

// x > 0 in the range above, with its 17 significant digits: the decimal nearest to x (ties
// to even), which reads back as x as 17 digits always do for a double; exact, x * 10^q in
// integers and no rounding but the last. The digits stay in registers until they are stored
// in their place, and no branch depends on them.
char *writeFullDigits(char *out, std::uint64_t bits) {
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - biased;  // x = m / 2^shift, shift from 4 to 61
    // The decimal exponent of x's first digit, or one less: floor(log10 2^(biased - 1023)).
    const int low = (biased - 1023) * 78913 >> 18;
    const auto q = static_cast<std::size_t>(16 - low);  // 2 to 19
    const std::uint64_t below = roundedShift(static_cast<Wide>(m) * kPowersOfTen[q], shift);
    const std::uint64_t above = roundedShift(static_cast<Wide>(m) * kPowersOfTen[q - 1], shift);
    const bool higher = below >= kPowersOfTen[17];
    const std::uint64_t digits = higher ? above : below;  // 10^16 to below 10^17
    const int n = low + (higher ? 2 : 1);                 // digits before the point, -2 to 15
    const std::uint64_t first9 = digits / 100000000;
    const auto lead = static_cast<std::uint8_t>(first9 / 100000000);
    const std::uint64_t middle = eightDigitValues(static_cast<std::uint32_t>(first9 % 100000000));
    const std::uint64_t last = eightDigitValues(static_cast<std::uint32_t>(digits % 100000000));
    // How many are significant: the last digit not 0 is the highest byte not 0.
    const int k = last     ? 17 - std::countl_zero(last) / 8
                  : middle ? 9 - std::countl_zero(middle) / 8
                           : 1;
    constexpr std::uint64_t kZeros = 0x3030303030303030u;
    const std::uint64_t middleText = middle + kZeros, lastText = last + kZeros;
    // The 17 digits from d: "0.001234" has them after "0.00", the others one place to the
    // right of where they start, to be moved left before the point below.
    char *d = n <= 0 ? out + 2 - n : out + 1;
    std::memcpy(out, "0.00", 4);
    d[0] = static_cast<char>('0' + lead);
    std::memcpy(d + 1, &middleText, 8);
    std::memcpy(d + 9, &lastText, 8);
    if (n <= 0) return d + k;
    // "12.34" or "1234.0": the eight characters around the point built from the digits in
    // a register, stored over them: the digits before the point, the point, the next ones.
    const std::uint64_t first8 = ('0' + lead) | (middleText << 8);
    const std::uint64_t next8 = (middleText >> 56) | (lastText << 8);
    const auto around = [](std::uint64_t digits8, int before) {
        const int cut = 8 * before;  // 0 to 56 bits
        return (digits8 & ((std::uint64_t{1} << cut) - 1)) | (std::uint64_t{'.'} << cut) |
               (((digits8 >> cut) << 8) << cut);
    };
    if (n < 8) {
        const std::uint64_t word = around(first8, n);
        std::memcpy(out, &word, 8);
    } else {
        const std::uint64_t word = around(next8, n - 8);
        std::memcpy(out, &first8, 8);
        std::memcpy(out + 8, &word, 8);
    }
    return out + 1 + std::max(k, n + 1);
}

}  // namespace

char *writeJsonNumber(char *out, double x) {
    if (!std::isfinite(x)) return put(out, "null");
    if (std::signbit(x)) {
        *out++ = '-';
        x = -x;
    }
    if (x == 0.0) return put(out, "0.0");
    return writeDecimal(out, shortestDigits(x));
}

char *writeFullJsonNumber(char *out, double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased < kFullFrom || biased > kFullTo) return writeJsonNumber(out, x);
    if (bits >> 63) *out++ = '-';
    return writeFullDigits(out, bits & ~(std::uint64_t{1} << 63));
}

JsonText::JsonText(std::size_t expected) {
    text_.reserve(expected);
    end_ = text_.data();
    grow(0);
}

// The room is made a piece at a time inside the capacity reserved: each piece is cleared
// just before it is written over, while in the cache, and no more is cleared than is used.
void JsonText::grow(std::size_t bytes) {
    constexpr std::size_t kPiece = 16384;
    const std::size_t used = static_cast<std::size_t>(end_ - text_.data());
    text_.resize(std::max(used + bytes, text_.size() + kPiece));
    end_ = text_.data() + used;
    limit_ = text_.data() + text_.size();
}

void JsonText::number(double x) {
    room(kJsonNumberRoom);
    end_ = writeJsonNumber(end_, x);
}

void JsonText::fullNumber(double x) {
    room(kJsonNumberRoom);
    end_ = writeFullJsonNumber(end_, x);
}

void JsonText::whole(long long x) {
    room(24);
    end_ = std::to_chars(end_, limit_, x).ptr;
}

void JsonText::boolean(bool x) {
    room(5);
    std::memcpy(end_, x ? "true" : "false", x ? 4 : 5);
    end_ += x ? 4 : 5;
}

void JsonText::json(std::string_view text) {
    room(text.size());
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
}

void JsonText::nextItem() {
    if (first_) return;
    room(1);
    *end_++ = ',';
}

void JsonText::open(char c) {
    room(1);
    *end_++ = c;
    first_ = true;
}

void JsonText::close(char c) {
    room(1);
    *end_++ = c;
    first_ = false;
}

std::string JsonText::take() {
    text_.resize(static_cast<std::size_t>(end_ - text_.data()));
    std::string done = std::move(text_);
    text_.clear();
    end_ = limit_ = text_.data();
    first_ = true;
    return done;
}

}  // namespace gstation
