// The machine's own port and BIOS access on Windows. A user program cannot execute port
// instructions there (they fault) and has no view of the BIOS data area, so the machine's own
// access is an empty bus: a read gives 0xFF, a write goes nowhere and a BIOS word reads 0, as
// on Linux without the privilege. Real hardware is reached through a host's port access
// (ROTATORSETPORTACCESS), for instance one backed by a kernel-mode port driver.
#include <windows.h>

#include <cstdint>

#include "port_access.h"

namespace rotator::machine {
namespace {

constexpr uint8_t kEmptyBusByte = 0xFF;
constexpr uint16_t kNotInstalledWord = 0;

}  // namespace

uint8_t ReadPort(uint16_t) {
    return kEmptyBusByte;
}

void WritePort(uint16_t, uint8_t) {}

uint16_t ReadBiosWord(uint16_t) {
    return kNotInstalledWord;
}

Reach DescribeReach() {
    return Reach{false, false};
}

int64_t Milliseconds() {
    // The performance counter: monotonic, and far finer than the millisecond asked for.
    LARGE_INTEGER frequency{};
    LARGE_INTEGER now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const int64_t perSecond = frequency.QuadPart;
    return now.QuadPart / perSecond * 1000 + now.QuadPart % perSecond * 1000 / perSecond;
}

}  // namespace rotator::machine
