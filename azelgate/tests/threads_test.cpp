// Eight threads opening, reading and closing through one libazelgate at once: no slot and no
// control handed out twice, and the driver sees its messages in an order that matches the slot
// changes (the open and close messages of control strictly alternate, positions are set only
// while control is held).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "azelgate.h"
#include "fresh_process.h"
#include "rotor_driver.h"
#include "test_driver.h"

namespace {

constexpr std::size_t kThreads = 8;
constexpr int kRounds = 500;

struct Tally {
    std::array<std::atomic<int>, AZELGATE_SLOT_COUNT> holders{};  // threads holding each slot
    std::atomic<int> controllers{0};                              // threads holding control
    std::array<std::vector<std::string>, kThreads> reads;  // the driver lines each thread caused
};

// Opens with flags; on success checks and records that this thread alone holds the slot.
uint16_t OpenAndHold(const Azelgate &az, Tally &tally, uint32_t flags) {
    uint16_t handle = 0;
    const uint16_t result = az.open(&handle, 0, 0, 0, flags);
    if (result == AZELGATE_NO_FREE_SLOT) return 0;
    if (flags != 0 && result == AZELGATE_CONTROL_DENIED) return 0;
    EXPECT_EQ(result, AZELGATE_OK);
    if (result != AZELGATE_OK) return 0;
    EXPECT_GE(handle, AZELGATE_HANDLE_BASE);
    EXPECT_LT(handle, AZELGATE_HANDLE_BASE + AZELGATE_SLOT_COUNT);
    EXPECT_EQ(tally.holders[handle & 0xFFu].fetch_add(1), 0) << "slot handed out twice";
    if (flags != 0) {
        EXPECT_EQ(tally.controllers.fetch_add(1), 0) << "control handed out twice";
    }
    return handle;
}

void ReleaseAndClose(const Azelgate &az, Tally &tally, uint16_t handle, bool control) {
    if (handle == 0) return;
    tally.holders[handle & 0xFFu].fetch_sub(1);
    if (control) tally.controllers.fetch_sub(1);
    EXPECT_EQ(az.close(handle), AZELGATE_OK);
}

void Read(const Azelgate &az, Tally &tally, uint16_t handle, int thread, int round) {
    if (handle == 0) return;
    EXPECT_EQ(az.getPosition(handle, thread, round), AZELGATE_OK);
    EXPECT_EQ(az.getPositionAd(handle, round, thread), AZELGATE_OK);
    std::vector<std::string> &reads = tally.reads[static_cast<std::size_t>(thread)];
    reads.push_back(Message(ROTOR_MSG_GET_POSITION, thread, round));
    reads.push_back(Message(ROTOR_MSG_GET_POSITION_AD, round, thread));
}

// Each round holds up to two handles, so the sixteen attempts of eight threads also meet a
// full table.
void Worker(const Azelgate &az, Tally &tally, int thread) {
    for (int round = 0; round < kRounds; ++round) {
        const uint16_t plain = OpenAndHold(az, tally, 0);
        const uint16_t control = OpenAndHold(az, tally, AZELGATE_REQUEST_CONTROL);
        Read(az, tally, plain, thread, round);
        Read(az, tally, control, thread, round);
        if (plain != 0) {
            EXPECT_EQ(az.setPosition(plain, 1, 1, 0), AZELGATE_CONTROL_DENIED);
        }
        if (control != 0) {
            EXPECT_EQ(az.setPosition(control, 360, 90, 0), AZELGATE_OK);
        }
        ReleaseAndClose(az, tally, control, true);
        ReleaseAndClose(az, tally, plain, false);
    }
}

TEST(Threads, ConcurrentCallersNeverShareASlotOrControl) {
    const auto log = RunInFreshProcess({.searchPath = kDriverDir}, [](Azelgate &az) {
        Tally tally;
        std::vector<std::thread> threads;
        for (int thread = 0; thread < static_cast<int>(kThreads); ++thread) {
            threads.emplace_back(Worker, std::cref(az), std::ref(tally), thread);
        }
        for (std::thread &thread : threads) {
            thread.join();
        }

        const std::string open = Message(ROTOR_MSG_OPEN);
        const std::string close = Message(ROTOR_MSG_CLOSE);
        const std::string set = Message(ROTOR_MSG_SET_POSITION, 360, 90);
        bool controlHeld = false;
        int opens = 0;
        std::vector<std::string> reads;
        for (const std::string &line : DriverLog()) {
            if (line == open) {
                EXPECT_FALSE(controlHeld) << "two opens of control in a row";
                controlHeld = true;
                ++opens;
            } else if (line == close) {
                EXPECT_TRUE(controlHeld) << "close of control without an open";
                controlHeld = false;
            } else if (line == set) {
                EXPECT_TRUE(controlHeld) << "position set while no handle held control";
            } else if (line != ROTOR_TEST_LOAD_LINE) {
                reads.push_back(line);
            }
        }
        EXPECT_FALSE(controlHeld);
        EXPECT_GT(opens, 0);
        // Every other line is a read that some thread made, with its values intact.
        std::vector<std::string> made;
        for (const auto &threadReads : tally.reads) {
            made.insert(made.end(), threadReads.begin(), threadReads.end());
        }
        std::sort(reads.begin(), reads.end());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(reads, made);
    });
    // Every handle was closed, so the exit added no close message.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), ROTOR_TEST_UNLOAD_LINE);
    EXPECT_EQ(std::count(log.begin(), log.end(), Message(ROTOR_MSG_OPEN)),
              std::count(log.begin(), log.end(), Message(ROTOR_MSG_CLOSE)));
}

}  // namespace
