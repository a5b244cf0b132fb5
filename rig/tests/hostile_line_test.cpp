// The library against transceivers that misbehave, on pseudo-terminals: answers that are no
// frequency reading, a line that dies under the library, and a peer that trickles bytes
// without ever ending its reply.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "ascii_transceiver.h"
#include "framed_transceiver.h"
#include "pty_record.h"
#include "raw_line.h"
#include "rig.h"

namespace {

// The bound of one reply, as the header documents it, and what a loaded machine may add.
constexpr double kReplyBoundSeconds = 3.0;
constexpr double kMarginSeconds = 2.0;

struct AsciiStation : rigtest::Station<rigsim::AsciiTransceiver> {
    AsciiStation() : Station(8, 4) { EXPECT_EQ(INITRIGCONTROL(&rig), 0); }
};

struct FramedStation : rigtest::Station<rigsim::FramedTransceiver> {
    FramedStation() : Station(8, 1) { EXPECT_EQ(INITRIGCONTROL(&rig), 0); }
};

struct ReplyCase {
    std::string name;
    std::string reply;  // the answer to "FA;"
    double megahertz;   // 0: no reading, -1 and Frequency unchanged
};
void PrintTo(const ReplyCase &c, std::ostream *os) {
    *os << c.name;
}

class AsciiFrequencyReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(AsciiFrequencyReply, OnlyTheCommandsOwnLettersAndDigitsAreAReading) {
    const ReplyCase c = GetParam();
    AsciiStation station;
    station.rig.Frequency = 1.5;
    station.radio.SetFrequencyReply(c.reply);
    if (c.megahertz == 0) {
        EXPECT_EQ(GETFREQUENCY(&station.rig, 0, -1), -1);
        EXPECT_EQ(rigtest::FrequencyOf(station.rig), 1.5);
    } else {
        EXPECT_EQ(GETFREQUENCY(&station.rig, 0, -1), 0);
        EXPECT_DOUBLE_EQ(rigtest::FrequencyOf(station.rig), c.megahertz);
    }
}

const ReplyCase kReplies[] = {
    {"ElevenDigits", "FA00014250000;", 14.25},
    {"FewerDigits", "FA14250000;", 14.25},
    {"SemicolonAlone", ";", 0},
    {"BusyAnswer", "?;", 0},
    {"Echo", "FA;", 0},
    {"MinusSign", "FA-00014250000;", 0},
    {"PlusSign", "FA+0014250000;", 0},
    {"OtherVfo", "FB00014250000;", 0},
    {"StatusAnswer", "IF00014250000     +000000 002000000;", 0},
    {"LetterAmongDigits", "FA0001425O000;", 0},
    {"SpaceAmongDigits", "FA00014 50000;", 0},
    {"TwelveDigits", "FA000014250000;", 0},
    {"LineOver255Bytes", "FA" + std::string(300, '1') + ";", 0},
    {"LowerCaseLetters", "fa00014250000;", 0},
};
INSTANTIATE_TEST_SUITE_P(Replies, AsciiFrequencyReply, ::testing::ValuesIn(kReplies),
                         [](const auto &p) { return p.param.name; });

struct DeadLineCase {
    std::string name;
    int16_t family;
    std::function<int16_t(RigControl *)> call;
};
void PrintTo(const DeadLineCase &c, std::ostream *os) {
    *os << c.name;
}

class DeadLine : public ::testing::TestWithParam<DeadLineCase> {};

// The far end of the line goes away (a USB adapter pulled out): every write fails, and an
// export that has to write reports the failure.
TEST_P(DeadLine, AFailedWriteIsAFailure) {
    const DeadLineCase c = GetParam();
    auto run = [&c](auto &station) {
        station.radio.Vanish();
        station.rig.Frequency = 1.5;
        EXPECT_EQ(c.call(&station.rig), -1);
        EXPECT_EQ(rigtest::FrequencyOf(station.rig), 1.5);
    };
    if (c.family == 1) {
        FramedStation station;
        run(station);
    } else {
        AsciiStation station;
        run(station);
    }
}

const DeadLineCase kDeadLines[] = {
    {"FramedSetFrequency", 1, [](RigControl *r) { return SETFREQUENCY(r, 145.8, 15, 2); }},
    {"FramedSetFrequencyWithBand", 1, [](RigControl *r) { return SETFREQUENCY(r, 145.8, 2, 2); }},
    {"FramedSetRigMode", 1, [](RigControl *r) { return SETRIGMODE(r, 0, 15, 2); }},
    {"FramedSetVfoModeSplit", 1, [](RigControl *r) { return SETVFOMODE(r, 1); }},
    {"FramedSetVfoModeOff", 1, [](RigControl *r) { return SETVFOMODE(r, 0); }},
    {"FramedSetVfo", 1, [](RigControl *r) { return SETVFO(r, 0, 2); }},
    {"FramedSetDuplexMode", 1, [](RigControl *r) { return SETDUPLEXMODE(r, 0x11); }},
    {"FramedSetOffset", 1, [](RigControl *r) { return SETOFFSETFREQ(r, 0.6); }},
    {"FramedSetMemoryMode", 1, [](RigControl *r) { return SETMEMORYMODE(r, 0); }},
    {"FramedGetFrequency", 1, [](RigControl *r) { return GETFREQUENCY(r, 15, -1); }},
    {"AsciiLockDialOn", 4, [](RigControl *r) { return LOCKDIAL(r, 1); }},
    {"AsciiLockDialOff", 4, [](RigControl *r) { return LOCKDIAL(r, 0); }},
    {"AsciiSetVfoMode", 4, [](RigControl *r) { return SETVFOMODE(r, 1); }},
    {"AsciiSwitchToSub", 4, [](RigControl *r) { return SWITCHTOSUB(r, 2); }},
    {"AsciiSetFrequency", 4, [](RigControl *r) { return SETFREQUENCY(r, 14.25, 0, 1); }},
    {"AsciiSetRigMode", 4, [](RigControl *r) { return SETRIGMODE(r, 0, 15, 1); }},
    {"AsciiGetFrequency", 4, [](RigControl *r) { return GETFREQUENCY(r, 0, -1); }},
};
INSTANTIATE_TEST_SUITE_P(Exports, DeadLine, ::testing::ValuesIn(kDeadLines),
                         [](const auto &p) { return p.param.name; });

// A peer that answers the frequency query with one byte every 50 ms and never the ";": each
// byte comes inside the poll budget, so only the bound on the whole reply ends the read.
TEST(TricklingPeer, OneReplyEndsWithinItsBound) {
    rigsim::RawLine line;
    rigtest::RouteCom9(line.SlavePath());
    RigControl rig = rigtest::Com9Record(8, 4);
    ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    rig.Frequency = 1.5;
    std::jthread trickle([&line](std::stop_token stop) {
        line.Send(std::string("FA"));
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            line.Send(std::string("0"));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GETFREQUENCY(&rig, 0, -1), -1);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    trickle.request_stop();
    trickle.join();
    EXPECT_EQ(rigtest::FrequencyOf(rig), 1.5);
    EXPECT_GE(took.count(), kReplyBoundSeconds - 0.2);
    EXPECT_LE(took.count(), kReplyBoundSeconds + kMarginSeconds);
    STOPRIGCONTROL(&rig);
}

}  // namespace
