// PROCINIT, PROCSATVEC and PROCSATVECMASK on a record whose every byte comes from the input:
// the library must neither crash, nor hang, nor do anything undefined, whatever the host left
// in the record.
//
// Input: the 674 bytes of the record (missing ones are zero), then two bytes of sunOnly, then
// any number of instants as pairs of doubles (day number, day fraction). With no instant given
// the record's own instant and a few near the epoch are used. At each given instant the
// masked call follows, its groups (unknown bits included) the low byte of the fraction's bits.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kepvec.h"

namespace {

template <typename T>
bool Take(const uint8_t *&data, std::size_t &size, T &value) {
    if (size < sizeof value) return false;
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    SatelliteRecord record{};
    const std::size_t recordBytes = size < sizeof record ? size : sizeof record;
    std::memcpy(&record, data, recordBytes);
    data += recordBytes;
    size -= recordBytes;

    int16_t sunOnly = 0;
    Take(data, size, sunOnly);
    PROCINIT(&record, sunOnly);

    const double epochDay = record.EpochDayNumber;
    int instants = 0;
    double day = 0.0;
    double fraction = 0.0;
    // At most 16 instants an input, so that one input stays quick.
    while (instants < 16 && Take(data, size, day) && Take(data, size, fraction)) {
        record.NowDayNumber = day;
        record.NowDayFraction = fraction;
        PROCSATVEC(&record);
        uint64_t bits = 0;
        std::memcpy(&bits, &fraction, sizeof bits);
        PROCSATVECMASK(&record, static_cast<uint16_t>(bits & 0xFF));
        ++instants;
    }
    if (instants == 0) {
        PROCSATVEC(&record);
        constexpr double kOffsets[] = {0.0, 0.25, 1.5, -3.0, 365.0};
        for (double offset : kOffsets) {
            record.NowDayNumber = epochDay + offset;
            record.NowDayFraction = 0.375;
            PROCSATVEC(&record);
        }
    }
    return 0;
}
