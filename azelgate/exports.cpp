// The exports of azelgate, the library start and the exit work.
#include <cstddef>
#include <cstdint>

#include "azelgate.h"
#include "rotor_driver.h"
#include "slots.h"

namespace azelgate {

// Sets the device count to 1 only when both the module and its entry were found; the exports that
// take a handle or a device compare that count with 1 before they touch the driver. A module
// without an entry stays in the binding, so LibraryExit can still unload it.
void LibraryStart() {
    auto gateway = LockGateway();
    gateway->driver = OpenDriver();
    if (gateway->driver.module == nullptr || gateway->driver.entry == nullptr) return;
    gateway->deviceCount = 1;
}

// Both WEP and the library's unload come here. Whichever is first does the work, and the later
// call returns at the exited flag, so the driver sees the closing messages once.
void LibraryExit() {
    auto gateway = LockGateway();
    if (gateway->exited) return;
    gateway->exited = true;
    // Slots are in use only while the driver is bound.
    for (const RotorSlot &slot : gateway->slots) {
        // Each slot in use gets a close message, with or without control, whereas ROTORCLOSE
        // reports control handles only. This has to come before CloseDriver, which clears the
        // entry the message goes through.
        if (slot.inUse != 0) SendRotorMessage(*gateway, ROTOR_MSG_CLOSE, 0, 0);
    }
    CloseDriver(gateway->driver);
    // Calls after the exit find the library unbound rather than a driver that is gone.
    gateway->deviceCount = 0;
}

namespace {

uint16_t GetPosition(uint16_t handle, uint16_t message, intptr_t value1, intptr_t value2) {
    auto gateway = LockGateway();
    if (gateway->deviceCount != 1) return AZELGATE_NOT_BOUND;
    // Required flags of 0 let a handle opened without control read the position.
    if (const uint16_t result = ValidateRotorHandle(gateway->slots, handle, 0); result != 0) {
        return result;
    }
    return SendRotorMessage(*gateway, message, value1, value2);
}

}  // namespace

}  // namespace azelgate

using namespace azelgate;

extern "C" {

AZELGATE_API uint16_t ROTORGETNUMDEVS(void) {
    return LockGateway()->deviceCount;
}

AZELGATE_API uint16_t ROTOROPEN(uint16_t *handle, uint16_t device, intptr_t, intptr_t,
                                uint32_t flags) {
    auto gateway = LockGateway();
    if (gateway->deviceCount != 1) return AZELGATE_NOT_BOUND;
    if (device != ROTOR_DEVICE) return AZELGATE_BAD_DEVICE;
    if (handle == nullptr) return AZELGATE_BAD_ARGUMENT;
    // The request bit replaces the whole word: 3 and 0x80000001 both become AZELGATE_CONTROL
    // alone.
    if ((flags & AZELGATE_REQUEST_CONTROL) != 0) flags = AZELGATE_CONTROL;
    const bool control = (flags & AZELGATE_CONTROL) != 0;
    // Tested before the search for a slot, so a control request against a full table is denied for
    // control if another handle holds it.
    if (control && ControlHeld(gateway->slots)) return AZELGATE_CONTROL_DENIED;
    const std::optional<std::size_t> slot = LowestFreeSlot(gateway->slots);
    if (!slot) return AZELGATE_NO_FREE_SLOT;
    // The slot is taken and the handle stored before the driver is told. A nonzero driver answer
    // therefore still leaves the caller with an open handle to close.
    gateway->slots[*slot] = RotorSlot{.inUse = 1, .openFlags = flags};
    *handle = HandleOf(*slot);
    if (control) return SendRotorMessage(*gateway, ROTOR_MSG_OPEN, 0, 0);
    return AZELGATE_OK;
}

AZELGATE_API uint16_t ROTORCLOSE(uint16_t handle) {
    auto gateway = LockGateway();
    if (gateway->deviceCount != 1) return AZELGATE_NOT_BOUND;
    const std::optional<std::size_t> slotNumber = SlotOf(handle);
    if (!slotNumber) return AZELGATE_BAD_HANDLE;
    RotorSlot &slot = gateway->slots[*slotNumber];
    // Closing a free slot succeeds and sends nothing, so a repeated close is harmless.
    if (slot.inUse == 0) return AZELGATE_OK;
    slot.inUse = 0;
    if ((slot.openFlags & AZELGATE_CONTROL) != 0) {
        SendRotorMessage(*gateway, ROTOR_MSG_CLOSE, 0, 0);  // the answer is not looked at
    }
    slot.openFlags = 0;
    return AZELGATE_OK;
}

AZELGATE_API uint16_t ROTORSETPOSITION(uint16_t handle, uint16_t azimuth, uint16_t elevation,
                                       intptr_t) {
    auto gateway = LockGateway();
    if (gateway->deviceCount != 1) return AZELGATE_NOT_BOUND;
    if (const uint16_t result = ValidateRotorHandle(gateway->slots, handle, AZELGATE_CONTROL);
        result != 0) {
        return result;
    }
    if (azimuth > AZELGATE_MAX_AZIMUTH) return AZELGATE_BAD_ARGUMENT;
    // Too large an elevation becomes 0, not the maximum: 181 is sent as 0, while an azimuth of 361
    // is refused above.
    if (elevation > AZELGATE_MAX_ELEVATION) elevation = 0;
    return SendRotorMessage(*gateway, ROTOR_MSG_SET_POSITION, azimuth, elevation);
}

AZELGATE_API uint16_t ROTORGETPOSITION(uint16_t handle, intptr_t value1, intptr_t value2) {
    return GetPosition(handle, ROTOR_MSG_GET_POSITION, value1, value2);
}

AZELGATE_API uint16_t ROTORGETPOSITIONAD(uint16_t handle, intptr_t value1, intptr_t value2) {
    return GetPosition(handle, ROTOR_MSG_GET_POSITION_AD, value1, value2);
}

AZELGATE_API int16_t WEP(int16_t) {
    LibraryExit();
    return 1;
}

}  // extern "C"
