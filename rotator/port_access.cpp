// The port-access hook and the routing of the primitives through it.
#include "port_access.h"

#include <mutex>

namespace rotator {
namespace {

// The host's own port access while installed: the only process-wide state of the library.
// Each access takes a copy under the lock, so a change from another thread is seen whole.
class PortAccessHook {
  public:
    void Install(const RotatorPortAccess *access) {
        std::lock_guard lock(mutex_);
        installed_ = access != nullptr;
        access_ = installed_ ? *access : RotatorPortAccess{};
    }

    // A copy of the installed access, or false when the machine's own access applies.
    bool Current(RotatorPortAccess &out) const {
        std::lock_guard lock(mutex_);
        out = access_;
        return installed_;
    }

  private:
    mutable std::mutex mutex_;
    RotatorPortAccess access_{};
    bool installed_ = false;
};

constinit PortAccessHook hook;

// The answers of an empty bus, for a host access that leaves a function out.
constexpr uint8_t kEmptyBusByte = 0xFF;
constexpr uint16_t kNotInstalledWord = 0;

}  // namespace

void SetPortAccess(const RotatorPortAccess *access) {
    hook.Install(access);
}

void WritePortByte(uint16_t port, uint8_t value) {
    RotatorPortAccess access;
    if (!hook.Current(access)) return machine::WritePort(port, value);
    if (access.writePort != nullptr) access.writePort(access.context, port, value);
}

uint8_t ReadPortByte(uint16_t port) {
    RotatorPortAccess access;
    if (!hook.Current(access)) return machine::ReadPort(port);
    return access.readPort != nullptr ? access.readPort(access.context, port) : kEmptyBusByte;
}

uint16_t ReadBiosDataWord(uint16_t offset) {
    RotatorPortAccess access;
    if (!hook.Current(access)) return machine::ReadBiosWord(offset);
    return access.readBiosWord != nullptr ? access.readBiosWord(access.context, offset)
                                          : kNotInstalledWord;
}

void BusyWait(int32_t count) {
    // volatile: every step is a real load and store that the compiler may not fold away.
    volatile int32_t counter = 0;
    while (counter < count)
        counter = counter + 1;
}

bool BusyWaitUntil(int32_t count, int64_t deadline) {
    // The clock is read between slices, so the counting itself stays as tight as BusyWait's.
    constexpr int32_t kSlice = 65536;
    // Bounded by count, and by the deadline after at most one more slice.
    for (int32_t left = count; left > 0; left -= kSlice) {
        if (machine::Milliseconds() >= deadline) return false;
        BusyWait(left < kSlice ? left : kSlice);
    }
    return true;
}

}  // namespace rotator

extern "C" ROTATOR_API int16_t ROTATORSETPORTACCESS(const RotatorPortAccess *access) {
    rotator::SetPortAccess(access);
    return 0;
}
