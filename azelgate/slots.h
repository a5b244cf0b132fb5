// The handle slots and the one process-wide state of azelgate: the driver binding, the
// device count and the slot table, behind one mutex.
#ifndef AZELGATE_SLOTS_H
#define AZELGATE_SLOTS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "azelgate.h"
#include "driver_binding.h"

namespace azelgate {

struct RotorSlot {
    uint16_t inUse = 0;      // 0 free, 1 in use
    uint32_t openFlags = 0;  // the flags of the open that took the slot; 0 once closed
};

using SlotTable = std::array<RotorSlot, AZELGATE_SLOT_COUNT>;

constexpr uint16_t HandleOf(std::size_t slot) {
    return static_cast<uint16_t>(AZELGATE_HANDLE_BASE + slot);
}

// The slot a handle names: none when its high byte is not 0x52 or its low byte is 8 or more.
constexpr std::optional<std::size_t> SlotOf(uint16_t handle) {
    const std::size_t slot = handle & 0xFFu;
    if ((handle & 0xFF00u) != AZELGATE_HANDLE_BASE || slot >= AZELGATE_SLOT_COUNT) {
        return std::nullopt;
    }
    return slot;
}

// 0 when the handle names a slot in use whose flags share a bit with requiredFlags (or
// requiredFlags is 0); AZELGATE_BAD_HANDLE or AZELGATE_CONTROL_DENIED otherwise.
uint16_t ValidateRotorHandle(const SlotTable &slots, uint16_t handle, uint32_t requiredFlags);

// Whether a slot in use holds control.
bool ControlHeld(const SlotTable &slots);

// The lowest-numbered free slot, if any.
std::optional<std::size_t> LowestFreeSlot(const SlotTable &slots);

struct GatewayState {
    DriverBinding driver;
    uint16_t deviceCount = 0;  // 1 only while the driver and its entry are bound
    SlotTable slots{};
    bool exited = false;  // the exit work has run; it runs once
};

// Sends one message to the bound driver, device 0, and returns the low 16 bits of its answer.
uint16_t SendRotorMessage(const GatewayState &state, uint16_t message, intptr_t param1,
                          intptr_t param2);

// The state, locked for as long as this object lives.
//
// Driver calls are made with the lock held. The driver then sees the messages in the order
// of the slot changes that caused them (the open of a control handle before its close, no set
// position after that close), it never runs on two threads at once, and the exit work cannot
// unload it while another caller is inside it. The price is that a slow driver call delays
// the other callers; there is a single device behind the driver, so its requests are
// serial anyway. A driver must not call back into azelgate (that would wait on itself).
class LockedGateway {
  public:
    GatewayState *operator->() const { return state_; }
    GatewayState &operator*() const { return *state_; }

  private:
    friend LockedGateway LockGateway();
    LockedGateway(std::mutex &mutex, GatewayState &state) : lock_(mutex), state_(&state) {}
    std::unique_lock<std::mutex> lock_;
    GatewayState *state_;
};

LockedGateway LockGateway();

// The library's start (the binding attempt) and exit work, run by the load-time constructor,
// by WEP and by the unload destructor.
void LibraryStart();
void LibraryExit();

}  // namespace azelgate

#endif
