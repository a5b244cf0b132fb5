// What the two command families share: the band and VFO selection of SETVFO, the tables of
// operating modes, and the set of operations each family implements.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "rig.h"

namespace rig {

inline constexpr int16_t kFramedFamily = 1;
inline constexpr int16_t kAsciiFamily = 4;

// The bands argument selects a band only when it is 2.
inline constexpr int16_t kSelectBands = 2;
// vfo 15 keeps the current band and VFO.
inline constexpr int16_t kCurrentVfo = 15;

enum class Band { kSub, kMain, kMainToSub };

// The band and VFO that a vfo code selects: 0 and 1 VFO A and B on the sub band, 2 and 3 VFO A
// and B on the main band, 15 nothing, any other the sub band and that number (none when
// negative).
struct VfoSelection {
    std::optional<Band> band;  // none for vfo 15
    int16_t vfo;               // negative: no VFO
};
constexpr VfoSelection SelectionOf(int16_t vfo) {
    if (vfo == kCurrentVfo) return {std::nullopt, -1};
    if (vfo == 2 || vfo == 3) return {Band::kMain, static_cast<int16_t>(vfo - 2)};
    return {Band::kSub, vfo};
}

// Operating modes by the mode argument: USB, LSB, CW, FM, wide FM, AM, CW.
struct ModeCodes {
    uint8_t framedByte;
    char asciiDigit;  // for mode 6, the digit of most models; see below
};
inline constexpr std::array<ModeCodes, 7> kModes = {{
    {0x01, '2'},
    {0x00, '1'},
    {0x03, '3'},
    {0x05, '4'},
    {0x06, '4'},
    {0x02, '5'},
    {0x03, '7'},
}};
inline constexpr int16_t kAlternateCwMode = 6;
// Models of the ASCII family whose mode 6 is digit 3.
inline constexpr std::array<int16_t, 3> kModelsWithCwDigit3 = {2, 3, 5};

constexpr std::optional<ModeCodes> ModeOf(int16_t mode) {
    if (mode < 0 || static_cast<std::size_t>(mode) >= kModes.size()) return std::nullopt;
    return kModes[static_cast<std::size_t>(mode)];
}

// The operations of one family. The exports check that the port is open, then call these;
// SETVFO's shared part (SetVfo below) calls selectBand and selectVfo.
struct CommandSet {
    int16_t (*selectBand)(RigControl *, Band, int16_t bands);
    int16_t (*selectVfo)(RigControl *, int16_t vfo);  // vfo lowered, 0 or more
    int16_t (*setFrequency)(RigControl *, double megahertz, int16_t vfo, int16_t bands);
    int16_t (*getFrequency)(RigControl *, int16_t vfo, int16_t bands);
    int16_t (*setMode)(RigControl *, int16_t mode);  // after SetVfo
    int16_t (*setVfoMode)(RigControl *, int16_t setting);
    int16_t (*setDuplexMode)(RigControl *, int16_t duplex);
    int16_t (*setOffset)(RigControl *, double megahertz);
    int16_t (*lockDial)(RigControl *, int16_t lock);
    int16_t (*setMemoryMode)(RigControl *);
};

extern const CommandSet kFramedCommands;
extern const CommandSet kAsciiCommands;

// SETVFO: the band selection, then the family's VFO command.
int16_t SetVfo(RigControl *rig, int16_t vfo, int16_t bands);

}  // namespace rig
