// The transceiver library reading and decoding what the transceiver answers: framed frequency
// replies, NG answers and chatter, ASCII frequency and status replies. Whatever comes down the
// line, no read may leave its buffer and every exchange must end.
//
// Input: the operation, the family, the bus address, vfo, bands and model (one byte each),
// then the line's answers as chunks of a length byte and that many bytes. The first chunk is
// waiting before the operation starts (left over from before); each write of the library
// releases the next.
#include <cstddef>
#include <cstdint>

#include "rig.h"
#include "rig_line.h"

namespace {

constexpr std::size_t kHeaderBytes = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    fuzzline::Line &line = fuzzline::line();
    line = fuzzline::Line{};
    const uint8_t operation = data[0];
    const std::size_t headerEnd = kHeaderBytes;
    for (std::size_t at = headerEnd; at < size;) {
        const std::size_t length = data[at++];
        const std::size_t end = at + length < size ? at + length : size;
        line.pending.emplace_back(data + at, data + end);
        at = end;
    }
    line.ReleaseNextChunk();

    RigControl rig{};
    rig.PortOpen = -1;
    rig.CommId = 7;
    rig.RigFamily = (data[1] & 1) != 0 ? 4 : 1;
    rig.RigAddress = static_cast<int16_t>((data[1] & 2) != 0 ? 4 : data[2]);
    const int16_t vfo = static_cast<int16_t>(data[3] % 17);  // 0 to 15, and 16 for "any other"
    const int16_t bands = static_cast<int16_t>(static_cast<int8_t>(data[4]) % 4);  // -3 to 3
    rig.RigModel = static_cast<int16_t>(data[5] % 7);

    switch (operation % 5) {
        case 0:
            GETFREQUENCY(&rig, vfo, bands);
            break;
        case 1:
            SETFREQUENCY(&rig, 145.8, vfo, bands);
            break;
        case 2:
            SETRIGMODE(&rig, static_cast<int16_t>(operation / 5 % 8), vfo, bands);
            break;
        case 3:
            SETVFO(&rig, vfo, bands);
            break;
        default:
            // Two reads in a row: the second meets whatever the first left on the line.
            GETFREQUENCY(&rig, vfo, -1);
            GETFREQUENCY(&rig, vfo, bands);
            break;
    }
    return 0;
}
