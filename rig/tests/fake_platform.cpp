/*
 * Replaces the platform layer with a scripted serial line and a virtual clock, so that the library
 * runs without hardware or real waiting. The rig::platform functions work on one shared Line,
 * whose state tests set up beforehand and inspect afterwards. Bytes queued there become visible as
 * ReceivedCount is polled, ReadComm takes those that are due, and WriteComm can trigger an answer
 * through onWrite. Operations go to a log in call order, where neighbouring reads and neighbouring
 * empty polls merge. The state outlives a test, so Reset or OpenRecord has to come first.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"

namespace fake {
namespace {

Line &Instance() {
    static Line instance;
    return instance;
}

// Every entry but a read ends a run of reads.
void Push(const std::string &entry) {
    Instance().readRun.clear();
    Instance().emptyRun = 0;
    Instance().log.push_back(entry);
}

}  // namespace

Line &line() {
    return Instance();
}

// Assigning a fresh Line also drops the onWrite callback and puts the tick back to 1000.
// References from line() stay valid, since the object itself remains.
void Reset() {
    Instance() = Line{};
}

RigControl OpenRecord() {
    Reset();
    RigControl rig{};
    rig.PortOpen = -1;
    rig.CommId = 7;
    rig.RigAddress = 0x58;
    return rig;
}

// The delay belongs to each byte, not to the batch: two bytes queued with 10 take 20 empty polls
// in all.
void Line::Queue(const Bytes &bytes, long emptyPollsFirst) {
    for (uint8_t b : bytes) {
        input.push_back({b, emptyPollsFirst});
    }
}

std::string Show(const Bytes &bytes) {
    const bool printable =
        std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 0x20 && b < 0x7F; });
    // One unprintable byte turns the whole run into hex: "FA;" stays text, but with a 0D after it
    // shows as "46 41 3B 0D".
    if (printable) return std::string(bytes.begin(), bytes.end());
    std::string hex;
    for (uint8_t b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", b);
        if (!hex.empty()) hex += ' ';
        hex += two;
    }
    return hex;
}

}  // namespace fake

namespace rig::platform {

int16_t OpenComm(const char *portName, int16_t inQueueSize, int16_t outQueueSize) {
    fake::Line &l = fake::line();
    ++l.opens;
    l.openedName = portName;
    l.inQueue = inQueueSize;
    l.outQueue = outQueueSize;
    fake::Push("open");
    return l.openResult;
}

int16_t BuildCommDcb(const char *description, uint8_t *dcb) {
    for (std::size_t i = 0; i < kDcbSize; ++i)
        dcb[i] = 0;
    for (std::size_t i = 0; i < kDcbSize && description[i] != '\0'; ++i) {
        dcb[i] = static_cast<uint8_t>(description[i]);
    }
    return 0;
}

int16_t SetCommState(int16_t, const uint8_t *) {
    fake::Push("state");
    return fake::line().setStateResult;
}

int16_t WriteComm(int16_t, const uint8_t *bytes, int16_t count) {
    fake::Line &l = fake::line();
    const fake::Bytes written(bytes, bytes + count);
    l.writes.push_back(written);
    fake::Push("W " + fake::Show(written));
    // The callback runs after the write is logged, so whatever it does is logged behind its cause.
    if (l.onWrite) l.onWrite(written);
    return count;
}

int16_t ReadComm(int16_t, uint8_t *buffer, int16_t maximum) {
    fake::Line &l = fake::line();
    int16_t n = 0;
    fake::Bytes taken;
    // Stops at the first byte that still has polls to wait, even if later ones are due, which
    // keeps the order of arrival.
    while (n < maximum && !l.input.empty() && l.input.front().emptyPollsFirst == 0) {
        buffer[n++] = l.input.front().byte;
        taken.push_back(l.input.front().byte);
        l.input.pop_front();
    }
    if (!taken.empty()) {
        // Reads one after another show as one.
        if (l.readRun.empty()) fake::Push("");
        // The bytes are added after Push, because Push clears the run.
        l.readRun.insert(l.readRun.end(), taken.begin(), taken.end());
        l.emptyRun = 0;
        l.log.back() = "R " + fake::Show(l.readRun);
    }
    return n;
}

int16_t ReceivedCount(int16_t) {
    fake::Line &l = fake::line();
    if (l.input.empty() || l.input.front().emptyPollsFirst > 0) {
        // The poll that brings the delay to zero still reports nothing; the byte shows on the next
        // one. A delay of n thus costs exactly n empty polls.
        if (!l.input.empty()) --l.input.front().emptyPollsFirst;
        ++l.emptyPolls;
        if (l.emptyPollsPerTick > 0 && l.emptyPolls % l.emptyPollsPerTick == 0) ++l.tick;
        // A run of empty polls shows as one entry, with its length when above one.
        if (l.emptyRun > 0 && !l.log.empty() && l.log.back().rfind("empty", 0) == 0) {
            l.log.back() = "empty x" + std::to_string(++l.emptyRun);
        } else {
            fake::Push("empty");
            // Set after Push, which has just zeroed it.
            l.emptyRun = 1;
        }
        return 0;
    }
    int16_t ready = 0;
    for (const auto &in : l.input) {
        // The count is capped at what the return type holds: 100000 due bytes report as 32767.
        if (in.emptyPollsFirst > 0 || ready == INT16_MAX) break;
        ++ready;
    }
    return ready;
}

int16_t CloseComm(int16_t) {
    ++fake::line().closes;
    fake::Push("close");
    return fake::line().closeResult;
}

int32_t TickCount() {
    return fake::line().tick;
}

void SleepUntilTick(int32_t target) {
    fake::Line &l = fake::line();
    l.sleeps.push_back(target);
    fake::Push("tick");
    l.tick = target;
}

}  // namespace rig::platform
