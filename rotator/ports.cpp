// The serial and parallel port addresses that the PC BIOS recorded, and the exit procedure.
#include "port_access.h"

namespace rotator {
namespace {

// A table of four port addresses in the BIOS data area.
struct BiosPortTable {
    uint16_t offset;
    int16_t entries;
};
constexpr BiosPortTable kSerialPorts{0, 4};
constexpr BiosPortTable kParallelPorts{8, 4};

// The entry's word as the BIOS keeps it (0: not installed); 0 for an index outside the table.
uint16_t BiosPortAddress(BiosPortTable table, int16_t index) {
    if (index < 0 || index >= table.entries) return 0;
    return ReadBiosDataWord(static_cast<uint16_t>(table.offset + 2 * index));
}

}  // namespace
}  // namespace rotator

using namespace rotator;

extern "C" {

ROTATOR_API uint16_t LPTPORTADDRESS(int16_t index) {
    return BiosPortAddress(kParallelPorts, index);
}

ROTATOR_API uint16_t COMPORTADDRESS(int16_t index) {
    return BiosPortAddress(kSerialPorts, index);
}

ROTATOR_API int16_t WEP(int16_t) {
    return 1;
}
}
