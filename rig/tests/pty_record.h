// A RigControl whose port is the slave of an emulator's pseudo-terminal, reached as COM9
// through RIG_COM9.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "rig.h"

namespace rigtest {

inline constexpr int16_t kCom9 = 72;  // PortNumber 72 names COM9

inline void RouteCom9(const std::string &device) {
    setenv("RIG_COM9", device.c_str(), 1);
}

// A zero-filled record for COM9 at the given speed index and family.
inline RigControl Com9Record(int16_t baudIndex, int16_t family) {
    RigControl rig;
    std::memset(&rig, 0, sizeof rig);
    rig.PortNumber = kCom9;
    rig.BaudIndex = baudIndex;
    rig.RigFamily = family;
    rig.RigAddress = 0x58;
    return rig;
}

// An emulated transceiver and a record for COM9 on its line; the record's port is closed
// again at the end if it was opened.
template <typename Radio>
struct Station {
    template <typename... RadioArguments>
    Station(int16_t baudIndex, int16_t family, RadioArguments... arguments)
        : radio(arguments...), rig(Com9Record(baudIndex, family)) {
        RouteCom9(radio.SlavePath());
    }
    ~Station() {
        if (rig.PortOpen != 0) STOPRIGCONTROL(&rig);
    }
    Radio radio;
    RigControl rig;
};

// The field by value: a packed double cannot be bound to a reference.
inline double FrequencyOf(const RigControl &rig) {
    return rig.Frequency;
}

}  // namespace rigtest
