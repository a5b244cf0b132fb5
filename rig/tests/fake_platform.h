// A machine for the tests: a virtual tick clock and a scripted serial line that logs every
// operation the library performs on it, in order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "rig.h"

namespace fake {

using Bytes = std::vector<uint8_t>;

struct Line {
    // The clock: the tick count the library sees, moved only by its sleeps.
    int32_t tick = 1000;
    std::vector<int32_t> sleeps;  // target of every SleepUntilTick
    // 0: the clock stands still while the library polls; n: every n-th empty poll takes one
    // tick, for a line whose bytes come slowly in wall time.
    long emptyPollsPerTick = 0;

    // The port.
    int16_t openResult = 7;
    int16_t setStateResult = 0;
    int16_t closeResult = 0;
    int opens = 0;
    int closes = 0;
    std::string openedName;
    int16_t inQueue = 0;
    int16_t outQueue = 0;

    // Received bytes, each made visible only after its number of empty polls.
    struct Incoming {
        uint8_t byte;
        long emptyPollsFirst;
    };
    std::deque<Incoming> input;
    long emptyPolls = 0;  // every empty poll so far

    // Called with every write; may queue the answer.
    std::function<void(const Bytes &)> onWrite;
    std::vector<Bytes> writes;

    // The operations in order: "W <bytes>", "R <bytes>" (consecutive reads merged),
    // "empty" (one empty poll; "empty xN" for a run of N), "tick", "open", "state", "close".
    std::vector<std::string> log;
    Bytes readRun;      // the bytes of the read entry that ends the log, if one does
    long emptyRun = 0;  // the length of the run of empty polls that ends the log

    void Queue(const Bytes &bytes, long emptyPollsFirst = 0);
    void Queue(const std::string &text) { Queue(Bytes(text.begin(), text.end())); }
};

// The one line of the test program; reset before each test.
Line &line();
void Reset();

// Resets the line and gives a record whose port is open on it (CommId 7, bus address 58).
RigControl OpenRecord();

// Bytes as the log shows them: printable text as it stands, anything else as hex.
std::string Show(const Bytes &bytes);

}  // namespace fake
