// The serial exchange primitives.
#include "exchange.h"

#include <cstddef>

#include "platform.h"

namespace rig {
namespace {

// A reply that runs this long without its terminator is noise, not a reply: it ends like a
// time-out. (At 19200 bit/s that is about two seconds of continuous input.)
constexpr int kReplyByteLimit = 4096;
// FlushInput drains at most this many 255-byte reads, so a line that never falls silent
// cannot hold the caller; what is left is dropped by the next flush.
constexpr int kFlushReadLimit = 64;
// SendFrame writes a frame at most this often, whatever AwaitAck reports.
constexpr int kFrameAttemptLimit = 8;

constexpr uint8_t kJam = 0xFC;
constexpr int kJamLength = 5;

// The clock is read once every this many empty polls, which keeps the poll loop tight.
constexpr int32_t kPollsPerClockRead = 16;

// Tick counts wrap; comparing by difference keeps a wait across the wrap correct.
constexpr bool TickBefore(int32_t now, int32_t target) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(target)) < 0;
}

int32_t TicksFromNow(int32_t ticks) {
    return static_cast<int32_t>(static_cast<uint32_t>(platform::TickCount()) +
                                static_cast<uint32_t>(ticks));
}

// The deadline of the export call running on this thread, if any.
struct CallDeadline {
    bool active = false;
    int32_t tick = 0;
};
thread_local CallDeadline callDeadline;

// True once the reply's own deadline or the call's has passed.
bool OutOfTime(int32_t replyDeadline) {
    const int32_t now = platform::TickCount();
    if (!TickBefore(now, replyDeadline)) return true;
    return callDeadline.active && !TickBefore(now, callDeadline.tick);
}

ByteString ReadUntil(RigControl *rig, uint8_t terminator) {
    if (!PortIsOpen(rig)) return kTimeout;
    const int32_t deadline = TicksFromNow(kReplyTicks + LineTicks(rig, kSlowLineBytes));
    ByteString reply;
    // Bounded by kReplyByteLimit bytes, each by the poll budget, and all of them by the
    // reply's and the call's wall time; whichever runs out first drops what was collected.
    for (int received = 0; received < kReplyByteLimit; ++received) {
        if (OutOfTime(deadline)) return kTimeout;
        int32_t budget = kPollBudget;
        while (PendingInput(rig) == 0) {
            if (--budget == 0) return kTimeout;
            if (budget % kPollsPerClockRead == 0 && OutOfTime(deadline)) return kTimeout;
        }
        uint8_t byte = 0;
        platform::ReadComm(rig->CommId, &byte, 1);
        reply.Append(byte);  // past 255 bytes, dropped
        if (byte == terminator) return reply;
    }
    return kTimeout;
}

}  // namespace

int32_t LineTicks(const RigControl *rig, int32_t bytes) {
    constexpr int64_t kBitsPerByte = 11;
    constexpr int64_t kPitHertz = 1193182;
    constexpr int64_t kCountsPerTick = 65536;
    uint32_t speed = 0;
    for (std::size_t i = 0; i < sizeof speed; ++i)
        speed |= uint32_t{rig->Dcb[i]} << (8 * i);
    if (speed == 0) return 0;
    // The slowest speed the port is set to; a block with less bounds no wait longer.
    constexpr uint32_t kSlowestSpeed = 110;
    if (speed < kSlowestSpeed) speed = kSlowestSpeed;
    const int64_t counts = int64_t{bytes} * kBitsPerByte * kPitHertz;
    const int64_t perTick = kCountsPerTick * int64_t{speed};
    return static_cast<int32_t>((counts + perTick - 1) / perTick);
}

CallBound::CallBound(const RigControl *rig) : outermost_(!callDeadline.active) {
    if (outermost_) {
        callDeadline = {true, TicksFromNow(kCallTicks + 2 * LineTicks(rig, kSlowLineBytes))};
    }
}

CallBound::~CallBound() {
    if (outermost_) callDeadline = {};
}

bool PortIsOpen(const RigControl *rig) {
    return rig->PortOpen != 0 && rig->CommId >= 0;
}

void WaitMilliseconds(int32_t ms) {
    const int32_t target = TicksFromNow(ms / kTickMilliseconds);
    // Ends once the monotonic tick count reaches the target; a sleep cut short by a signal
    // just sleeps again.
    while (TickBefore(platform::TickCount(), target))
        platform::SleepUntilTick(target);
}

int16_t PendingInput(RigControl *rig) {
    if (!PortIsOpen(rig)) return 0;
    return platform::ReceivedCount(rig->CommId);
}

ByteString ReadFrame(RigControl *rig) {
    return ReadUntil(rig, kFrameEnd);
}

ByteString ReadReply(RigControl *rig) {
    return ReadUntil(rig, kReplyEnd);
}

int16_t FlushInput(RigControl *rig) {
    uint8_t scratch[ByteString::kCapacity];
    // Bounded by kFlushReadLimit reads; see there.
    for (int reads = 0; reads < kFlushReadLimit && PendingInput(rig) > 0; ++reads) {
        platform::ReadComm(rig->CommId, scratch, static_cast<int16_t>(sizeof scratch));
    }
    return 0;
}

bool WriteBytes(RigControl *rig, const ByteString &bytes) {
    if (!PortIsOpen(rig)) return false;
    const auto count = static_cast<int16_t>(bytes.size());
    return platform::WriteComm(rig->CommId, bytes.data(), count) == count;
}

int16_t AwaitAck(RigControl *) {
    WaitMilliseconds(kTickMilliseconds);
    return 0;
}

void SendJam(RigControl *rig) {
    ByteString jam;
    for (int i = 0; i < kJamLength; ++i)
        jam.Append(kJam);
    WriteBytes(rig, jam);
    FlushInput(rig);
}

int16_t SendFrame(RigControl *rig, const ByteString &frame) {
    FlushInput(rig);
    int16_t report = 0;
    // Bounded by kFrameAttemptLimit writes; the last report is returned.
    for (int attempt = 1;; ++attempt) {
        if (!WriteBytes(rig, frame)) return -1;
        report = AwaitAck(rig);
        if (report == -1) SendJam(rig);
        if (report == 0 || report == -2 || attempt == kFrameAttemptLimit) return report;
    }
}

}  // namespace rig
