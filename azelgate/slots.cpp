// The handle slots and the guarded process-wide state.
#include "slots.h"

namespace azelgate {

namespace {

// The binding and the table live from library load to unload and are shared by every caller.
struct Gateway {
    std::mutex mutex;
    GatewayState state;
};
// Constant-initialised where std::mutex is (glibc); winpthreads' mutex is built at load, before
// DllMain starts the library.
Gateway gateway;

bool HoldsControl(const RotorSlot &slot) {
    return slot.inUse != 0 && (slot.openFlags & AZELGATE_CONTROL) != 0;
}

}  // namespace

uint16_t ValidateRotorHandle(const SlotTable &slots, uint16_t handle, uint32_t requiredFlags) {
    const std::optional<std::size_t> slot = SlotOf(handle);
    if (!slot || slots[*slot].inUse == 0) return AZELGATE_BAD_HANDLE;
    if (requiredFlags == 0) return AZELGATE_OK;
    if ((slots[*slot].openFlags & requiredFlags) == 0) return AZELGATE_CONTROL_DENIED;
    return AZELGATE_OK;
}

bool ControlHeld(const SlotTable &slots) {
    for (const RotorSlot &slot : slots) {
        if (HoldsControl(slot)) return true;
    }
    return false;
}

std::optional<std::size_t> LowestFreeSlot(const SlotTable &slots) {
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        if (slots[slot].inUse == 0) return slot;
    }
    return std::nullopt;
}

uint16_t SendRotorMessage(const GatewayState &state, uint16_t message, intptr_t param1,
                          intptr_t param2) {
    return static_cast<uint16_t>(state.driver.entry(ROTOR_DEVICE, message, param1, param2));
}

LockedGateway LockGateway() {
    return LockedGateway(gateway.mutex, gateway.state);
}

}  // namespace azelgate
