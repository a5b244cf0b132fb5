// What the platform files share: the tick, the write bound, the port names and the port
// settings block (RigControl.Dcb): bytes 0-3 the speed in bit/s (little-endian), byte 4 the parity
// letter, byte 5 the data bits, byte 6 the stop bits, byte 7 1 when filled, the rest zero.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform.h"

namespace rig::platform {

struct LineSettings {
    uint32_t speed;
    char parity;
    uint8_t dataBits;
    uint8_t stopBits;
};

inline constexpr std::size_t kFilledMark = 7;

// The PC timer: its input clock and the counts of one tick (65536/1193182 s).
inline constexpr int64_t kPitHertz = 1193182;
inline constexpr int64_t kCountsPerTick = 65536;

// A line that takes no byte for this long ends the write with an error.
inline constexpr int kWriteStallMilliseconds = 2000;

inline void EncodeDcb(const LineSettings &s, uint8_t *dcb) {
    std::memset(dcb, 0, kDcbSize);
    for (std::size_t i = 0; i < 4; ++i)
        dcb[i] = static_cast<uint8_t>(s.speed >> (8 * i));
    dcb[4] = static_cast<uint8_t>(s.parity);
    dcb[5] = s.dataBits;
    dcb[6] = s.stopBits;
    dcb[kFilledMark] = 1;
}

inline bool DecodeDcb(const uint8_t *dcb, LineSettings &s) {
    if (dcb[kFilledMark] != 1) return false;
    s.speed = 0;
    for (std::size_t i = 0; i < 4; ++i)
        s.speed |= uint32_t{dcb[i]} << (8 * i);
    s.parity = static_cast<char>(dcb[4]);
    s.dataBits = dcb[5];
    s.stopBits = dcb[6];
    return true;
}

// PortName is "COM" and a port number without leading zeros; 0 for any other name.
inline int ComNumberOf(const char *portName) {
    const std::string_view name(portName, strnlen(portName, 8));
    if (name.size() < 4 || name.size() > 6 || name.substr(0, 3) != "COM" || name[3] == '0') {
        return 0;
    }
    int n = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace rig::platform
