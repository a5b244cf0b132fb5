// The machine under the transceiver fuzz target: the scripted line of rig_line.h and a virtual
// tick clock, moved by the library's sleeps and by every empty poll of the receive queue (a
// silent line lets time pass), so that the wall-time bounds of a reply and of a call end the
// waits after a few thousand polls instead of the poll budget's half million. Every buffer the
// library hands over is touched in full, so that the sanitizer sees a count that overruns it.
#include <climits>
#include <cstring>

#include "platform.h"
#include "rig_line.h"

namespace fuzzline {

void Line::ReleaseNextChunk() {
    if (nextChunk >= pending.size()) return;
    const std::vector<uint8_t> &chunk = pending[nextChunk++];
    input.insert(input.end(), chunk.begin(), chunk.end());
}

Line &line() {
    static Line instance;
    return instance;
}

}  // namespace fuzzline

namespace rig::platform {

int16_t OpenComm(const char *, int16_t, int16_t) {
    return 7;
}

int16_t BuildCommDcb(const char *, uint8_t *dcb) {
    std::memset(dcb, 0, kDcbSize);
    return 0;
}

int16_t SetCommState(int16_t, const uint8_t *) {
    return 0;
}

int16_t WriteComm(int16_t, const uint8_t *bytes, int16_t count) {
    fuzzline::Line &l = fuzzline::line();
    for (int16_t i = 0; i < count; ++i)
        l.writtenBytes += bytes[i];
    if (l.writesBeforeDeath != 0 && l.writes >= l.writesBeforeDeath) return kDeviceError;
    ++l.writes;
    l.ReleaseNextChunk();
    return count;
}

int16_t ReadComm(int16_t, uint8_t *buffer, int16_t maximum) {
    fuzzline::Line &l = fuzzline::line();
    int16_t n = 0;
    while (n < maximum && !l.input.empty()) {
        buffer[n++] = l.input.front();
        l.input.pop_front();
    }
    return n;
}

int16_t ReceivedCount(int16_t) {
    fuzzline::Line &l = fuzzline::line();
    const std::size_t waiting = l.input.size();
    if (waiting == 0) ++l.tick;
    return static_cast<int16_t>(waiting > INT16_MAX ? INT16_MAX : waiting);
}

int16_t CloseComm(int16_t) {
    return 0;
}

int32_t TickCount() {
    return fuzzline::line().tick;
}

void SleepUntilTick(int32_t target) {
    fuzzline::line().tick = target;
}

}  // namespace rig::platform
