// The serial exchange primitives.
#include "exchange.h"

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

// Tick counts wrap; comparing by difference keeps a wait across the wrap correct.
constexpr bool TickBefore(int32_t now, int32_t target) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(target)) < 0;
}

ByteString ReadUntil(RigControl *rig, uint8_t terminator) {
    if (!PortIsOpen(rig)) return kTimeout;
    ByteString reply;
    // Bounded by kReplyByteLimit bytes, each by the poll budget.
    for (int received = 0; received < kReplyByteLimit; ++received) {
        int32_t budget = kPollBudget;
        while (PendingInput(rig) == 0) {
            // Budget exhausted: the bytes collected so far are dropped.
            if (--budget == 0) return kTimeout;
        }
        uint8_t byte = 0;
        platform::ReadComm(rig->CommId, &byte, 1);
        reply.Append(byte);  // past 255 bytes, dropped
        if (byte == terminator) return reply;
    }
    return kTimeout;
}

}  // namespace

bool PortIsOpen(const RigControl *rig) {
    return rig->PortOpen != 0 && rig->CommId >= 0;
}

void WaitMilliseconds(int32_t ms) {
    const int32_t ticks = ms / kTickMilliseconds;
    const int32_t target = static_cast<int32_t>(static_cast<uint32_t>(platform::TickCount()) +
                                                static_cast<uint32_t>(ticks));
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

void WriteBytes(RigControl *rig, const ByteString &bytes) {
    if (!PortIsOpen(rig)) return;
    platform::WriteComm(rig->CommId, bytes.data(), static_cast<int16_t>(bytes.size()));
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
        WriteBytes(rig, frame);
        report = AwaitAck(rig);
        if (report == -1) SendJam(rig);
        if (report == 0 || report == -2 || attempt == kFrameAttemptLimit) return report;
    }
}

}  // namespace rig
