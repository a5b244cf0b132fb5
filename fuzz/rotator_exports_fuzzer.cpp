// The rotator exports on records whose every byte comes from the input, behind a port-access
// hook whose reads answer bytes of the input: the library must neither crash, nor hang, nor
// do anything undefined, every call must end within its bound, and the drive and pulse lines
// must be left at 0.
//
// Input: the export (one byte), then the record (110 bytes for the control record, 104 for
// the read-out record, 18 for the external command; missing ones are zero), then the bytes the
// port reads answer, in turn (0xFF once they run out, as from an empty bus).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

#include "rotator.h"
#include "rotator_clock.h"

namespace {

// The bound of CHECKTRACK, on the virtual clock, with room for its last pass.
constexpr int64_t kTrackBoundMilliseconds = int64_t{ROTATOR_TRACK_CEILING_SECONDS} * 1000 + 1000;
constexpr int64_t kTuneBoundMilliseconds = int64_t{ROTATOR_TUNE_CEILING_SECONDS} * 1000 + 1000;

struct Bus {
    const uint8_t *answers = nullptr;
    std::size_t size = 0;
    std::size_t next = 0;
    std::map<uint16_t, uint8_t> lastWrite;
};

RotatorPortAccess AccessOf(Bus &bus) {
    RotatorPortAccess access{};
    access.context = &bus;
    access.readPort = [](void *context, uint16_t) -> uint8_t {
        Bus &b = *static_cast<Bus *>(context);
        fuzzclock::now() += fuzzclock::kAccessMilliseconds;
        return b.next < b.size ? b.answers[b.next++] : uint8_t{0xFF};
    };
    access.writePort = [](void *context, uint16_t port, uint8_t value) {
        fuzzclock::now() += fuzzclock::kAccessMilliseconds;
        static_cast<Bus *>(context)->lastWrite[port] = value;
    };
    access.readBiosWord = [](void *context, uint16_t) -> uint16_t {
        Bus &b = *static_cast<Bus *>(context);
        fuzzclock::now() += fuzzclock::kAccessMilliseconds;
        uint16_t word = 0xFFFF;
        if (b.next + 1 < b.size) {
            word = static_cast<uint16_t>(b.answers[b.next] | b.answers[b.next + 1] << 8);
            b.next += 2;
        }
        return word;
    };
    return access;
}

template <typename Record>
Record Fill(const uint8_t *&data, std::size_t &size) {
    Record record;
    std::memset(&record, 0, sizeof record);
    const std::size_t n = size < sizeof record ? size : sizeof record;
    std::memcpy(&record, data, n);
    data += n;
    size -= n;
    return record;
}

// The port must hold 0 if the call wrote to it at all.
void CheckLeftAtZero(const Bus &bus, uint16_t port) {
    const auto found = bus.lastWrite.find(port);
    if (found != bus.lastWrite.end() && found->second != 0) __builtin_trap();
}

void RunControl(uint8_t which, RotatorControl &control, Bus &bus) {
    const int64_t start = fuzzclock::now();
    switch (which % 5) {
        case 0:
            CHECKTRACK(&control);
            if (control.DirectionBits != 0) __builtin_trap();
            CheckLeftAtZero(bus, control.ControlPort);
            if (fuzzclock::now() - start > kTrackBoundMilliseconds) __builtin_trap();
            break;
        case 1: {
            const int16_t result = CHECKFREQ(&control);
            CheckLeftAtZero(bus, control.DataPort);
            if (fuzzclock::now() - start > kTuneBoundMilliseconds) __builtin_trap();
            if (result < 0 || result > 0x1F) __builtin_trap();
            break;
        }
        case 2:
            REQUESTAZIMUTHAD(&control);
            if (control.AzCount > 255) __builtin_trap();
            break;
        case 3:
            REQUESTELEVATIONAD(&control);
            if (control.ElCount > 255) __builtin_trap();
            break;
        default:
            STOPROTATORS(&control);
            CheckLeftAtZero(bus, control.ControlPort);
            break;
    }
}

void RunCommand(uint8_t which, AzElCommand &command) {
    switch (which % 4) {
        case 0:
            SETFODTRACKAZEL(&command);
            break;
        case 1:
            SETIF100AZEL(&command);
            break;
        case 2:
            ENABLEIF100(&command);
            break;
        default:
            DISABLEIF100(&command);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const uint8_t which = data[0];
    ++data;
    --size;
    Bus bus;
    const auto run = [&](auto call) {
        bus.answers = data;
        bus.size = size;
        const RotatorPortAccess access = AccessOf(bus);
        ROTATORSETPORTACCESS(&access);
        call();
        ROTATORSETPORTACCESS(nullptr);
    };
    switch (which % 4) {
        case 0: {
            RotatorControl control = Fill<RotatorControl>(data, size);
            run([&] { RunControl(static_cast<uint8_t>(which / 4), control, bus); });
            break;
        }
        case 1: {
            RotatorData record = Fill<RotatorData>(data, size);
            run([&] {
                if ((which & 4) != 0) {
                    GETAZIMUTHDATA(&record);
                } else {
                    GETELEVATIONDATA(&record);
                }
            });
            break;
        }
        case 2: {
            AzElCommand command = Fill<AzElCommand>(data, size);
            run([&] { RunCommand(static_cast<uint8_t>(which / 4), command); });
            break;
        }
        default:
            run([&] {
                const auto index = static_cast<int16_t>(static_cast<int8_t>(which) >> 2);
                LPTPORTADDRESS(index);
                COMPORTADDRESS(index);
            });
            break;
    }
    return 0;
}
