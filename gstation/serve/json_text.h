// Compact JSON written straight into a text as it is made, for answers too large and too
// frequent to build as a tree first (the dashboard's /api/now): no allocation but the text's
// own, and the numbers in the JSON library's layout, with digits that read back exactly.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace gstation {

// The most characters of a number written by writeJsonNumber() or writeFullJsonNumber(), and
// the room they need at `out` (they write whole blocks of digits beyond the number's end).
inline constexpr std::size_t kMostJsonNumberChars = 24;
inline constexpr std::size_t kJsonNumberRoom = 40;

// Writes `x` at `out` as the shortest decimal that reads back as exactly `x`, laid
// out as the JSON library's dump() lays out its numbers: a decimal point in every number
// ("3.0", "-0.0"), plain digits from 1e-4 up to below 1e15, an exponent of at least two digits
// otherwise ("1e-05", "1e+21", "5e-324"). `out` needs kJsonNumberRoom of room; returns
// the end of what was written. Infinities and NaN are written as null, as the JSON library
// writes them (JSON has no such number).
char *writeJsonNumber(char *out, double x);

// The same but for |x| from about 0.002 up to 5.6e14 (2^-9 to 2^49): there its 17 significant
// digits, the nearest decimal to x, without trailing zeros ("0.30000000000000004", "0.5",
// "8783.0", "12345.678", but "0.10000000000000001" for 0.1), which also read back as exactly x.
// In about two thirds of the time of the shortest, for computed values, whose shortest form
// is 16 or 17 digits anyway (bench/README.md).
char *writeFullJsonNumber(char *out, double x);

using NumberWriter = char *(*)(char *out, double x);  // either of the two

// Copies a literal's characters (without its terminating zero) to `out`; returns their end.
template <std::size_t N>
char *put(char *out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

// One JSON document written from the front: objects, arrays, keys and values, each value
// after its key. Keys are written as they are (plain ASCII without quotes or backslashes, as
// the literals of the code); texts already JSON are copied as they are.
class JsonText {
  public:
    // `expected`: about the most the document will take, reserved at once so that the text
    // is seldom moved (it grows beyond if need be).
    explicit JsonText(std::size_t expected);

    template <std::size_t N>
    JsonText &key(const char (&name)[N]) {
        room(N + 3);
        if (!first_) *end_++ = ',';
        *end_++ = '"';
        std::memcpy(end_, name, N - 1);
        end_ += N - 1;
        *end_++ = '"';
        *end_++ = ':';
        first_ = false;
        return *this;
    }
    void number(double x);      // as writeJsonNumber()
    void fullNumber(double x);  // as writeFullJsonNumber()
    void whole(long long x);
    void boolean(bool x);
    void json(std::string_view text);  // a value already JSON
    void openObject() { open('{'); }
    void closeObject() { close('}'); }
    void openArray() { open('['); }
    void closeArray() { close(']'); }
    // Before a value of an array but the first.
    void nextItem();

    std::string take();  // the document; the writer is empty afterwards

    // For a part of known most size written at once, without a check at each piece: room for
    // `bytes` at the returned cursor, which put(), writeJsonNumber() and the like advance;
    // then commit() with the cursor's end. The numbers need kJsonNumberRoom beyond their end.
    char *reserve(std::size_t bytes) {
        room(bytes);
        return end_;
    }
    void commit(char *end) {
        end_ = end;
        first_ = false;
    }

  private:
    void room(std::size_t bytes) {
        if (static_cast<std::size_t>(limit_ - end_) < bytes) grow(bytes);
    }
    void grow(std::size_t bytes);
    void open(char c);
    void close(char c);

    std::string text_;  // its size is the room made so far; what is written ends at end_
    char *end_ = nullptr;
    char *limit_ = nullptr;
    bool first_ = true;  // no key yet in the object being written
};

}  // namespace gstation
