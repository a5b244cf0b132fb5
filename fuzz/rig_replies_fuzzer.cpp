// The transceiver library reading and decoding what the transceiver answers: framed frequency
// replies, NG answers and chatter, ASCII frequency and status replies, on a line that may die
// part way. Whatever comes down the line, no read may leave its buffer, every exchange must
// end, a failed read leaves Frequency as it was and a reading is a frequency the protocols
// can carry.
//
// Input: the operation, the family, the bus address, vfo, bands and model (one byte each; the
// high nibble of the model byte, when not 0, is the number of writes after which the line
// dies), then the line's answers as chunks of a length byte and that many bytes. The first
// chunk is waiting before the operation starts (left over from before); each write of the
// library releases the next.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "rig.h"
#include "rig_line.h"

namespace {

constexpr std::size_t kHeaderBytes = 6;
// Eleven decimal digits of hertz at the most.
constexpr double kHighestReading = 100000.0;
constexpr double kUnread = -7.0;

// A reading is finite, not negative and within the digits; a failure leaves it alone.
void CheckFrequency(const RigControl &rig, int16_t result, double before) {
    const double after = rig.Frequency;
    if (result != 0 && after != before) __builtin_trap();
    if (result == 0 && after != before && !(after >= 0 && after < kHighestReading)) {
        __builtin_trap();
    }
}

int16_t Run(RigControl &rig, uint8_t operation, int16_t vfo, int16_t bands) {
    switch (operation % 9) {
        case 0:
            return GETFREQUENCY(&rig, vfo, bands);
        case 1:
            return SETFREQUENCY(&rig, 145.8, vfo, bands);
        case 2:
            return SETRIGMODE(&rig, static_cast<int16_t>(operation / 9 % 8), vfo, bands);
        case 3:
            return SETVFO(&rig, vfo, bands);
        case 4:
            return SETVFOMODE(&rig, static_cast<int16_t>(operation / 9 % 3));
        case 5:
            return LOCKDIAL(&rig, static_cast<int16_t>(operation / 9 % 2));
        case 6:
            return SETMEMORYMODE(&rig, 0);
        case 7:
            return SETOFFSETFREQ(&rig, 0.6);
        default: {
            // Two reads in a row: the second meets whatever the first left on the line.
            const double first = rig.Frequency;
            CheckFrequency(rig, GETFREQUENCY(&rig, vfo, -1), first);
            const double second = rig.Frequency;
            const int16_t result = GETFREQUENCY(&rig, vfo, bands);
            CheckFrequency(rig, result, second);
            return result;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    fuzzline::Line &line = fuzzline::line();
    line = fuzzline::Line{};
    const uint8_t operation = data[0];
    for (std::size_t at = kHeaderBytes; at < size;) {
        const std::size_t length = data[at++];
        const std::size_t end = at + length < size ? at + length : size;
        line.pending.emplace_back(data + at, data + end);
        at = end;
    }
    line.ReleaseNextChunk();
    line.writesBeforeDeath = data[5] >> 4;

    RigControl rig{};
    rig.PortOpen = -1;
    rig.CommId = 7;
    rig.Frequency = kUnread;
    rig.RigFamily = (data[1] & 1) != 0 ? 4 : 1;
    rig.RigAddress = static_cast<int16_t>((data[1] & 2) != 0 ? 4 : data[2]);
    const int16_t vfo = static_cast<int16_t>(data[3] % 17);  // 0 to 15, and 16 for "any other"
    const int16_t bands = static_cast<int16_t>(static_cast<int8_t>(data[4]) % 4);  // -3 to 3
    rig.RigModel = static_cast<int16_t>((data[5] & 0x0F) % 7);

    const double before = rig.Frequency;
    const int16_t result = Run(rig, operation, vfo, bands);
    if (operation % 9 == 0) CheckFrequency(rig, result, before);
    if (result > 0) __builtin_trap();  // every export answers 0 or a negative code
    return 0;
}
