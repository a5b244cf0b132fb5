// Commands and replies: byte strings of at most 255 bytes, held in place.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rig {

class ByteString {
  public:
    static constexpr std::size_t kCapacity = 255;

    constexpr ByteString() = default;
    constexpr ByteString(std::initializer_list<uint8_t> bytes) { Append(bytes); }

    static constexpr ByteString FromText(std::string_view text) {
        ByteString s;
        for (char c : text)
            s.Append(static_cast<uint8_t>(c));
        return s;
    }

    // Appending to a full string drops the new byte.
    constexpr void Append(uint8_t byte) {
        if (size_ < kCapacity) bytes_[size_++] = byte;
    }
    constexpr void Append(std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes)
            Append(b);
    }
    constexpr void Append(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            Append(b);
    }
    constexpr void Append(std::string_view text) {
        for (char c : text)
            Append(static_cast<uint8_t>(c));
    }

    constexpr std::size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }
    constexpr const uint8_t *data() const { return bytes_.data(); }
    // Bytes counted from 0; position i of a frame counted from 1 is at(i - 1).
    constexpr uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    constexpr std::span<const uint8_t> bytes() const { return {bytes_.data(), size_}; }
    std::string_view text() const { return {reinterpret_cast<const char *>(bytes_.data()), size_}; }

    constexpr bool StartsWith(std::span<const uint8_t> prefix) const {
        return prefix.size() <= size_ && std::equal(prefix.begin(), prefix.end(), bytes_.begin());
    }

    friend constexpr bool operator==(const ByteString &a, const ByteString &b) {
        return std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin(), b.bytes().end());
    }

  private:
    std::array<uint8_t, kCapacity> bytes_{};
    std::size_t size_ = 0;
};

// What ReadFrame and ReadReply return when the wait for input runs out.
inline constexpr ByteString kTimeout = ByteString::FromText("***TIMEOUT***");

}  // namespace rig
