// The machine under the rotator fuzz target: no ports of its own (the target installs a
// port-access hook for every call) and a virtual wall clock that moves 1 ms with every port
// access and 100 ms with every reading of it, so that the wall-time bounds of CHECKTRACK and
// CHECKFREQ end their loops after a few hundred passes.
#include "port_access.h"
#include "rotator_clock.h"

namespace fuzzclock {

int64_t &now() {
    static int64_t milliseconds = 0;
    return milliseconds;
}

}  // namespace fuzzclock

namespace rotator::machine {

uint8_t ReadPort(uint16_t) {
    return 0xFF;
}

void WritePort(uint16_t, uint8_t) {}

uint16_t ReadBiosWord(uint16_t) {
    return 0;
}

Reach DescribeReach() {
    return {false, false};
}

int64_t Milliseconds() {
    return fuzzclock::now() += fuzzclock::kReadingMilliseconds;
}

}  // namespace rotator::machine
