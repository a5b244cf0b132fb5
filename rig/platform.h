// The machine under the library: the serial port operations and the tick clock.
//
// One implementation per platform (platform_posix.cpp) and a replacement for the tests
// (tests/fake_platform.cpp); nothing else in the library reaches the operating system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rig.h"

namespace rig::platform {

// Negative results of the port operations, as the library passes them on to the host.
inline constexpr int16_t kNoSuchPort = RIG_FAILED;  // invalid name, missing device, not a terminal
inline constexpr int16_t kPortInUse = RIG_PORT_IN_USE;  // another open file holds the port
inline constexpr int16_t kNotOpen = RIG_NOT_OPEN;       // the descriptor is not an open terminal
inline constexpr int16_t kDescriptorTooLarge = RIG_DESCRIPTOR_TOO_LARGE;  // does not fit CommId
inline constexpr int16_t kCannotApply = RIG_CANNOT_APPLY;  // block not filled, or refused
inline constexpr int16_t kDeviceError = RIG_DEVICE_ERROR;  // any other failure of the device
inline constexpr int16_t kBadDataBits = RIG_BAD_DATA_BITS;
inline constexpr int16_t kBadSpeed = RIG_BAD_SPEED;

inline constexpr std::size_t kDcbSize = 25;

// Opens the device for PortName "COMn" with receive and transmit queues of the given sizes;
// returns the descriptor (0 or more) or one of the codes above.
int16_t OpenComm(const char *portName, int16_t inQueueSize, int16_t outQueueSize);

// Fills the whole control block from a description such as "COM2: 9600,N,8,1"; 0 when the
// text was understood, else -1 and a block that SetCommState refuses.
int16_t BuildCommDcb(const char *description, uint8_t *dcb);

// Applies the control block to the open device: 0 or one of the codes above.
int16_t SetCommState(int16_t commId, const uint8_t *dcb);

// Delivers all count bytes; the count written, or one of the codes above.
int16_t WriteComm(int16_t commId, const uint8_t *bytes, int16_t count);

// Copies up to maximum received bytes, oldest first, without waiting; the count copied or a
// code above.
int16_t ReadComm(int16_t commId, uint8_t *buffer, int16_t maximum);

// The number of received bytes waiting (the receive-queue count of the status block); 0 when
// the device cannot tell.
int16_t ReceivedCount(int16_t commId);

// Closes the device: 0 or one of the codes above.
int16_t CloseComm(int16_t commId);

// The PC timer tick count (65536/1193182 s a tick), 32 bits, wrapping.
int32_t TickCount();

// Sleeps until the tick count reaches target (returns at once when it has).
void SleepUntilTick(int32_t target);

}  // namespace rig::platform
