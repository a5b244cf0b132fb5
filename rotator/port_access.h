// The machine beneath the library: the four primitives every operation rests on, and the
// wall clock that bounds CHECKTRACK. Nothing else of the system is used.
#pragma once

#include <cstdint>

#include "rotator.h"

namespace rotator {

// Each goes to the host's RotatorPortAccess while one is installed, else to the machine.
void WritePortByte(uint16_t port, uint8_t value);
uint8_t ReadPortByte(uint16_t port);
uint16_t ReadBiosDataWord(uint16_t offset);

// Counts a counter up `count` times and does nothing else; 0 or less waits not at all.
void BusyWait(int32_t count);
// The same, but stops early once machine::Milliseconds() reaches `deadline` (read every few
// ten thousand counts); true when the whole count was waited.
bool BusyWaitUntil(int32_t count, int64_t deadline);

// Installs a copy of *access, or restores the machine's own access for nullptr.
void SetPortAccess(const RotatorPortAccess *access);

// The machine's own access, one implementation per platform (platform_linux.cpp), and a
// test implementation beside the tests.
namespace machine {

// Where access is not permitted, a read gives 0xFF as from an empty bus, a write goes
// nowhere and a BIOS word reads 0.
uint8_t ReadPort(uint16_t port);
void WritePort(uint16_t port, uint8_t value);
uint16_t ReadBiosWord(uint16_t offset);

// What this thread may reach; deciding it touches no port.
struct Reach {
    bool ports;  // I/O ports, directly or through the port device file
    bool bios;   // the BIOS data area through the memory device file
};
Reach DescribeReach();

// Monotonic wall time in milliseconds from an arbitrary origin.
int64_t Milliseconds();

}  // namespace machine
}  // namespace rotator
