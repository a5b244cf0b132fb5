// The serial exchange: the tick wait, the receive-queue poll, reading one reply, discarding
// input and the framed command cycle. All work on the port that INITRIGCONTROL opened.
#pragma once

#include <cstdint>

#include "byte_string.h"
#include "rig.h"

namespace rig {

inline constexpr int32_t kTickMilliseconds = 55;
inline constexpr int32_t kPollBudget = 500000;  // empty polls per expected byte
inline constexpr uint8_t kFrameEnd = 0xFD;
inline constexpr uint8_t kReplyEnd = ';';
// Wall-time bounds on top of the poll budget, in ticks: one reply from its first poll (about
// 3 s), and all the reads of one export together (about 6 s), each lengthened by the time
// kSlowLineBytes take at the line's speed (so that a 110 bit/s line still carries a status
// reply). Past either a read ends as a time-out, so a peer that trickles bytes without a
// terminator cannot hold the caller.
inline constexpr int32_t kReplyTicks = 55;
inline constexpr int32_t kCallTicks = 110;
inline constexpr int32_t kSlowLineBytes = 64;

// The ticks that `bytes` bytes take at the speed of the record's control block (11 bits a
// byte, 110 bit/s at the slowest), rounded up; 0 when the block holds no speed.
int32_t LineTicks(const RigControl *rig, int32_t bytes);

// Bounds the reads of one export call on this thread: from the first CallBound made until the
// last one ends, every read gives up once kCallTicks have passed. Nested bounds keep the
// outer deadline.
class CallBound {
  public:
    explicit CallBound(const RigControl *rig);
    ~CallBound();
    CallBound(const CallBound &) = delete;
    CallBound &operator=(const CallBound &) = delete;

  private:
    bool outermost_;
};

// True while the record holds an open port; nothing is read or written otherwise, since a
// stale CommId may by now name another open file of the host.
bool PortIsOpen(const RigControl *rig);

// Waits ms / 55 whole ticks: returns at the n-th tick boundary after entry.
void WaitMilliseconds(int32_t ms);

// Received bytes waiting; 0 when the port is not open.
int16_t PendingInput(RigControl *rig);

// Reads one reply up to and including its terminator (FD, ";"), or kTimeout.
ByteString ReadFrame(RigControl *rig);
ByteString ReadReply(RigControl *rig);

// Discards the received bytes waiting; returns 0.
int16_t FlushInput(RigControl *rig);

// Writes bytes to the open port in one write; true when the line took all of them (false
// when the port is not open, or the write failed: a line that died).
bool WriteBytes(RigControl *rig, const ByteString &bytes);

// Acknowledgement step of the framed cycle: one tick, then 0 (accepted). The transceiver's
// echo and answer stay queued until the next command's flush.
int16_t AwaitAck(RigControl *rig);

// Writes the jam sequence (five FC) and discards the input.
void SendJam(RigControl *rig);

// The framed command cycle: flush, write, acknowledgement, repeat as the report asks; -1 at
// once when a write fails.
int16_t SendFrame(RigControl *rig, const ByteString &frame);

}  // namespace rig
