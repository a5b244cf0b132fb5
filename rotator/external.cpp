// External rotator controllers on a parallel port: FODTRACK (two bytes with strobes on the
// control register) and IF100 (a 16-bit word clocked out on the data register).
#include "external.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "arithmetic.h"
#include "port_access.h"

namespace rotator {
namespace {

constexpr double kTurn = 360;
// From here down, a step of 360 is exact: every value is a multiple of its ulp and of 8.
constexpr double kExactSteps = 0x1p56;

// The control register of a parallel port, two above its data register.
uint16_t ControlRegister(const AzElCommand *command) {
    return static_cast<uint16_t>(command->BasePort + 2);
}

uint8_t LowByte(int32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// FODTRACK transfer: azimuth byte with control bit 2 set, elevation byte with it clear,
// each followed by the strobe bit 1.
void SendFodtrack(const AzElCommand *command, uint8_t azimuthByte, uint8_t elevationByte) {
    const struct {
        bool control;
        uint8_t value;
    } writes[] = {{true, 2}, {false, azimuthByte},   {true, 1},
                  {true, 0}, {false, elevationByte}, {true, 1}};
    for (const auto &write : writes) {
        WritePortByte(write.control ? ControlRegister(command) : command->BasePort, write.value);
    }
}

// IF100 transfer: bit 15 first on the data line (bit 1), each framed by a clock pulse (bit 2).
constexpr int32_t kIf100Wait = 10000;

void SendIf100(uint16_t port, uint16_t word) {
    for (int bit = 15; bit >= 0; --bit) {
        const auto data = static_cast<uint8_t>((word >> bit) & 1);
        for (const uint8_t value : {data, static_cast<uint8_t>(data + 2), data}) {
            WritePortByte(port, value);
            BusyWait(kIf100Wait);
        }
    }
    WritePortByte(port, 0);
}

}  // namespace

double SubtractTurnsWhileAtLeast(double a, double bound) {
    // Bounded: each pass either takes one step or skips to just above the bottom of its
    // binade; a few passes leave a binade, and there are six binades from 2^56 to 2^62.
    while (a >= bound) {
        const double b = a - kTurn;
        const double c = b - kTurn;
        // Every value here is a whole number below 2^62, exact in 64-bit integers.
        const auto low = static_cast<uint64_t>(std::fmax(bound, std::ldexp(1.0, std::ilogb(a))));
        const auto ai = static_cast<uint64_t>(a);
        const auto bi = static_cast<uint64_t>(b);
        const auto ci = static_cast<uint64_t>(c);
        if (bi >= low + 360 && ai - bi == bi - ci) {
            // A step from x >= low + 360 rounds on this binade's grid, where the rounded
            // decrement depends only on the parity of the significand; once two steps agree
            // it stays the same. So the loop runs down in equal steps while x >= low + 360.
            const uint64_t step = bi - ci;
            const uint64_t more = ci >= low + 360 ? (ci - low - 360) / step + 1 : 0;
            a = static_cast<double>(ci - more * step);
        } else {
            a = b;
        }
    }
    return a;
}

double ReduceWholeTurns(double azimuth) {
    if (!(azimuth < 0) && !(azimuth > kTurn)) return azimuth;  // in range, or NaN
    const bool negative = azimuth < 0;
    // Adding 360 to a negative value rounds as subtracting it from the magnitude does.
    double magnitude = std::fabs(azimuth);
    if (magnitude >= kExactSteps && magnitude - kTurn != magnitude) {
        magnitude = SubtractTurnsWhileAtLeast(magnitude, kExactSteps);
    }
    // Below 2^56 every step of the loop is exact except, for a negative value, the last one
    // across zero, so fmod (which is exact) gives what the loop reaches.
    const double rest = std::fmod(negative ? -magnitude : magnitude, kTurn);
    if (negative) return rest == 0 ? 0.0 : rest + kTurn;
    return rest == 0 ? kTurn : rest;
}

}  // namespace rotator

using namespace rotator;

extern "C" {

ROTATOR_API int16_t SETFODTRACKAZEL(AzElCommand *command) {
    // Whole degrees from -180 to 179; 360 becomes 0 and 180 becomes -180.
    command->Azimuth = (Trunc(ReduceWholeTurns(command->Azimuth)) + 180) % 360 - 180;
    if (command->Elevation < 0 || command->Elevation > 180) command->Elevation = 0;
    const int32_t azimuthByte = Trunc((command->Azimuth + 180) * 255 / 360 + 0.5);
    const int32_t elevationByte = Trunc(command->Elevation * 255 / 180 + 0.5);
    SendFodtrack(command, LowByte(azimuthByte), LowByte(elevationByte));
    return 0;
}

ROTATOR_API int16_t SETIF100AZEL(AzElCommand *command) {
    command->Azimuth = command->Azimuth < 180 ? (command->Azimuth + 180) / 1.4091
                                              : (command->Azimuth - 180) / 1.4091;
    command->Elevation = command->Elevation > 0 ? command->Elevation * 1.4193 : 0;
    // Azimuth units in the low byte, elevation units in the high byte; neither is limited.
    const int64_t word =
        int64_t{Trunc(command->Azimuth)} + 256 * int64_t{Trunc(command->Elevation)};
    SendIf100(command->BasePort, static_cast<uint16_t>(word & 0xFFFF));
    return 0;
}

ROTATOR_API int16_t ENABLEIF100(AzElCommand *command) {
    WritePortByte(ControlRegister(command), 1);
    return 0;
}

ROTATOR_API int16_t DISABLEIF100(AzElCommand *command) {
    WritePortByte(ControlRegister(command), 0);
    return 0;
}
}
