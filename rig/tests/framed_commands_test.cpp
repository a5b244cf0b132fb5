// The framed binary family against an emulated transceiver on a one-wire bus: the exact bytes
// each export puts on the line, and the search for the frequency reply.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "framed_transceiver.h"
#include "pty_record.h"
#include "rig.h"

namespace {

using rigsim::Bytes;
using rigsim::FramedTransceiver;

// A transceiver at the given bus address and a record with its port open on it.
struct FramedStation : rigtest::Station<FramedTransceiver> {
    // The address goes into the record before INITRIGCONTROL. The check is an EXPECT because
    // GoogleTest's ASSERT macros return from the function, which a constructor does not allow.
    explicit FramedStation(uint8_t address = 0x58) : Station(8, 1, address, address == 4) {
        rig.RigAddress = address;
        EXPECT_EQ(INITRIGCONTROL(&rig), 0);
    }
};

// The bytes of controller frames to the given address, one after another.
Bytes Frames(const std::vector<Bytes> &bodies, uint8_t address = 0x58) {
    Bytes all;
    for (const Bytes &body : bodies) {
        // E0 is the controller's address as sender. The bodies hold only the command and its data,
        // so the test tables stay free of framing bytes.
        const Bytes frame = FramedTransceiver::Frame(address, 0xE0, body);
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

const Bytes kRead = {0x03};
const Bytes k1458 = {0x05, 0x00, 0x00, 0x80, 0x45, 0x01};  // set 145.8 MHz
// Sent bare, without address or terminator, so it is appended to expected bytes directly and not
// passed through Frames.
const Bytes kJam = {0xFC, 0xFC, 0xFC, 0xFC, 0xFC};

// One export call and the frame bodies it must put on the line, in order. An empty list means that
// the call succeeds but sends nothing.
struct SetterCase {
    std::string name;
    std::function<int16_t(RigControl *)> call;
    std::vector<Bytes> frames;
};
void PrintTo(const SetterCase &c, std::ostream *os) {
    *os << c.name;
}

// With bands 2 a band frame goes first, D0 for vfo 3 and D1 for 0, 5 and -1; then comes the VFO
// frame, where 3 is sent as 01, and last the command. Vfo 15 sends neither selection, and -1 only
// the band. Wide arguments keep their low byte: 300 is 0x12C and goes out as 2C. A mode outside
// the table still selects the VFO but sends no mode frame.
const SetterCase kSetters[] = {
    {"FrequencyOnCurrentVfo", [](RigControl *r) { return SETFREQUENCY(r, 145.8, 15, 2); }, {k1458}},
    {"FrequencyVfo3MainBand",
     [](RigControl *r) { return SETFREQUENCY(r, 145.8, 3, 2); },
     {{0x07, 0xD0}, {0x07, 0x01}, k1458}},
    {"FrequencyVfo3NoBand",
     [](RigControl *r) { return SETFREQUENCY(r, 145.8, 3, 1); },
     {{0x07, 0x01}, k1458}},
    {"FrequencyVfo0SubBand",
     [](RigControl *r) { return SETFREQUENCY(r, 145.8, 0, 2); },
     {{0x07, 0xD1}, {0x07, 0x00}, k1458}},
    {"FrequencyVfo5",
     [](RigControl *r) { return SETFREQUENCY(r, 145.8, 5, 2); },
     {{0x07, 0xD1}, {0x07, 0x05}, k1458}},
    {"FrequencyNegativeVfo",
     [](RigControl *r) { return SETFREQUENCY(r, 145.8, -1, 2); },
     {{0x07, 0xD1}, k1458}},
    {"Vfo300LowByte", [](RigControl *r) { return SETVFO(r, 300, 1); }, {{0x07, 0x2C}}},
    {"Vfo15SendsNothing", [](RigControl *r) { return SETVFO(r, 15, 2); }, {}},
    {"ModeOutsideTable", [](RigControl *r) { return SETRIGMODE(r, 7, 0, 1); }, {{0x07, 0x00}}},
    {"ModeNegativeBandsArgument",
     [](RigControl *r) { return SETRIGMODE(r, 5, 15, -1); },
     {{0x06, 0x02}}},
    {"SplitOn", [](RigControl *r) { return SETVFOMODE(r, 1); }, {{0x0F, 0x01}}},
    {"SplitOffForTwo", [](RigControl *r) { return SETVFOMODE(r, 2); }, {{0x0F, 0x00}}},
    {"DuplexLowByte", [](RigControl *r) { return SETDUPLEXMODE(r, 0x0111); }, {{0x0F, 0x11}}},
    {"Offset600kHz",
     [](RigControl *r) { return SETOFFSETFREQ(r, 0.6); },
     {{0x0D, 0x00, 0x60, 0x00}}},
    {"MemoryMode", [](RigControl *r) { return SETMEMORYMODE(r, 123); }, {{0x08, 0x00, 0x0F}}},
    {"LockDialSendsNothing", [](RigControl *r) { return LOCKDIAL(r, 1); }, {}},
    {"SubBand", [](RigControl *r) { return SWITCHTOSUB(r, 2); }, {{0x07, 0xD1}}},
    {"MainBand", [](RigControl *r) { return SWITCHTOMAIN(r, 2); }, {{0x07, 0xD0}}},
    {"MainToSub", [](RigControl *r) { return MAINTOSUB(r, 2); }, {{0x07, 0xB0}}},
    {"BandsOtherThanTwoSelectNoBand", [](RigControl *r) { return MAINTOSUB(r, 1); }, {}},
};

class FramedSetter : public ::testing::TestWithParam<SetterCase> {};

// The whole received stream is compared, so an extra, missing or reordered frame fails just as a
// wrong byte does. Every case expects 0, including those that send nothing.
TEST_P(FramedSetter, SendsExactlyTheseFrames) {
    FramedStation station;
    EXPECT_EQ(GetParam().call(&station.rig), 0);
    EXPECT_EQ(station.radio.Received(), Frames(GetParam().frames));
}

INSTANTIATE_TEST_SUITE_P(Exports, FramedSetter, ::testing::ValuesIn(kSetters),
                         [](const ::testing::TestParamInfo<SetterCase> &c) {
                             // The case name becomes part of the test name, so names in the table
                             // must be unique and made of letters, digits or underscores.
                             return c.param.name;
                         });

TEST(FramedCommands, ModeBytesFollowTheTable) {
    FramedStation station;
    // Indexed by mode number. Modes 2 and 6 share 03, but neighbouring entries always differ, so
    // from the second mode on a byte left over from the step before cannot pass.
    const uint8_t bytes[] = {0x01, 0x00, 0x03, 0x05, 0x06, 0x02, 0x03};
    for (int16_t mode = 0; mode < 7; ++mode) {
        EXPECT_EQ(SETRIGMODE(&station.rig, mode, 15, 1), 0);
        EXPECT_EQ(station.radio.ModeByte(), bytes[mode]) << "mode " << mode;
    }
}

TEST(FramedCommands, Address4CarriesFourFrequencyBytesBothWays) {
    FramedStation station(4);
    EXPECT_EQ(SETFREQUENCY(&station.rig, 14.25, 15, 1), 0);
    // 14.25 MHz is 14250000 Hz, or 00 00 25 14 00 in five bytes. Address 4 leaves off the last
    // one, which holds the hundreds and thousands of megahertz.
    EXPECT_EQ(station.radio.Received(), Frames({{0x05, 0x00, 0x00, 0x25, 0x14}}, 4));
    EXPECT_EQ(station.radio.FrequencyHz(), 14250000u);

    station.radio.SetFrequencyHz(7100000);
    // Forgets the set command above, so the comparison below sees the read alone.
    station.radio.ClearReceived();
    EXPECT_EQ(GETFREQUENCY(&station.rig, 15, -1), 0);
    EXPECT_DOUBLE_EQ(station.rig.Frequency, 7.1);
    EXPECT_EQ(station.radio.Received(), Frames({kRead}, 4));
}

TEST(FramedCommands, GetFrequencySelectsThenReads) {
    FramedStation station;
    // Storing the value under VFO B ties the result to the selection: the read has to come after
    // the 07 01 frame to find it there.
    station.radio.SetFrequencyHz('B', 145800000);  // vfo 3 selects VFO B
    EXPECT_EQ(GETFREQUENCY(&station.rig, 3, 2), 0);
    EXPECT_DOUBLE_EQ(station.rig.Frequency, 145.8);
    EXPECT_EQ(station.radio.Received(), Frames({{0x07, 0xD0}, {0x07, 0x01}, kRead}));
}

TEST(FramedCommands, GetFrequencyWithNegativeBandsSelectsNothing) {
    FramedStation station;
    station.radio.SetFrequencyHz(1296100000);
    // The same vfo 3 sends two selection frames when bands is 2; a negative bands argument
    // suppresses both. 1296.1 MHz also needs the fifth frequency byte, 12.
    EXPECT_EQ(GETFREQUENCY(&station.rig, 3, -1), 0);
    EXPECT_DOUBLE_EQ(station.rig.Frequency, 1296.1);
    EXPECT_EQ(station.radio.Received(), Frames({kRead}));
}

// How the transceiver answers a read, and the bytes the library should have sent by the end. Only
// the cases that still succeed have their sent bytes compared.
struct AnswerCase {
    std::string name;
    FramedTransceiver::ReadAnswer answer;
    Bytes sent;
};
void PrintTo(const AnswerCase &c, std::ostream *os) {
    *os << c.name;
}

// Apart from the refusal, these disturbances must be skipped while reading: the expected bytes
// hold a single read command, so a repeated request fails the case. One NG costs a jam and a
// second read.
const AnswerCase kAnswersThatStillGiveTheFrequency[] = {
    {"EchoOnly", {}, Frames({kRead})},
    {"UnrelatedFramesFirst", {.unrelatedFirst = 5}, Frames({kRead})},
    {"NoiseFirst", {.noiseFirst = true}, Frames({kRead})},
    {"ShortReplyFirst", {.shortReplyFirst = true}, Frames({kRead})},
    {"OneNgRecovered",
     {.ngFirst = 1},
     [] {
         // Built in a lambda that is called at once, since the expected bytes join framed commands
         // with the unframed jam.
         Bytes b = Frames({kRead});
         b.insert(b.end(), kJam.begin(), kJam.end());
         const Bytes again = Frames({kRead});
         b.insert(b.end(), again.begin(), again.end());
         return b;
     }()},
};

class FrequencyReply : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(FrequencyReply, IsFoundAmongOtherFrames) {
    FramedStation station;
    station.radio.SetFrequencyHz(145800000);
    station.radio.SetReadAnswer(GetParam().answer);
    EXPECT_EQ(GETFREQUENCY(&station.rig, 15, -1), 0);
    EXPECT_DOUBLE_EQ(station.rig.Frequency, 145.8);
    // Finding the right frequency is not enough; the number of requests and jams on the way has to
    // match too.
    EXPECT_EQ(station.radio.Received(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Answers, FrequencyReply,
                         ::testing::ValuesIn(kAnswersThatStillGiveTheFrequency),
                         [](const ::testing::TestParamInfo<AnswerCase> &c) {
                             return c.param.name;
                         });

TEST(FramedCommands, RepeatedNgGivesUpAfterThreeRecoveries) {
    FramedStation station;
    station.radio.SetReadAnswer({.ngFirst = 100});
    EXPECT_EQ(GETFREQUENCY(&station.rig, 15, -1), -1);
    Bytes expected = Frames({kRead});
    // Each recovery is a jam followed by a fresh read, so the line carries four reads and three
    // jams before the call returns -1.
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), kJam.begin(), kJam.end());
        const Bytes again = Frames({kRead});
        expected.insert(expected.end(), again.begin(), again.end());
    }
    EXPECT_EQ(station.radio.Received(), expected);
}

// These cases leave the sent bytes empty because their test does not compare them. Five unrelated
// frames are passed over in the table above, but a hundred exhaust the search, which therefore has
// a bound.
const AnswerCase kAnswersThatFail[] = {
    {"Silence", {.silent = true}, {}},
    {"EndlessChatter", {.unrelatedFirst = 100}, {}},
    {"NgOnly", {.ngFirst = 100}, {}},
};

class NoFrequencyReply : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(NoFrequencyReply, FailsAndKeepsTheFrequency) {
    FramedStation station;
    // A recognisable value put in beforehand: a failed read must leave the caller's last frequency
    // alone, neither zeroed nor half written.
    station.rig.Frequency = 1.5;
    station.radio.SetReadAnswer(GetParam().answer);
    EXPECT_EQ(GETFREQUENCY(&station.rig, 15, -1), -1);
    // Compared exactly, not within a tolerance, because an untouched value has to be identical.
    EXPECT_EQ(rigtest::FrequencyOf(station.rig), 1.5);
}

INSTANTIATE_TEST_SUITE_P(Answers, NoFrequencyReply, ::testing::ValuesIn(kAnswersThatFail),
                         [](const ::testing::TestParamInfo<AnswerCase> &c) {
                             return c.param.name;
                         });

TEST(FramedCommands, RefusedFrequenciesSendNothing) {
    FramedStation station;
    // 2147.5 MHz is 2147500000 Hz, just above the signed 32-bit limit of 2147483647.
    for (double mhz : {std::nan(""), -145.8, 2147.5, std::numeric_limits<double>::infinity()}) {
        // Vfo 3 with bands 2 would normally send two selection frames first. The empty line at the
        // end shows that the frequency is checked before them, so a refusal does not leave the
        // transceiver switched to another VFO.
        EXPECT_EQ(SETFREQUENCY(&station.rig, mhz, 3, 2), -1) << mhz;
        EXPECT_EQ(SETOFFSETFREQ(&station.rig, mhz), -1) << mhz;
    }
    EXPECT_TRUE(station.radio.Received().empty());
}

// Every export, with arguments that would send something.
const std::vector<std::pair<std::string, std::function<int16_t(RigControl *)>>> kAllExports = {
    {"SETVFO", [](RigControl *r) { return SETVFO(r, 3, 2); }},
    {"SWITCHTOSUB", [](RigControl *r) { return SWITCHTOSUB(r, 2); }},
    {"SWITCHTOMAIN", [](RigControl *r) { return SWITCHTOMAIN(r, 2); }},
    {"MAINTOSUB", [](RigControl *r) { return MAINTOSUB(r, 2); }},
    {"SETFREQUENCY", [](RigControl *r) { return SETFREQUENCY(r, 145.8, 3, 2); }},
    {"GETFREQUENCY", [](RigControl *r) { return GETFREQUENCY(r, 3, 2); }},
    {"SETRIGMODE", [](RigControl *r) { return SETRIGMODE(r, 0, 3, 2); }},
    {"SETVFOMODE", [](RigControl *r) { return SETVFOMODE(r, 1); }},
    {"SETDUPLEXMODE", [](RigControl *r) { return SETDUPLEXMODE(r, 1); }},
    {"SETOFFSETFREQ", [](RigControl *r) { return SETOFFSETFREQ(r, 0.6); }},
    {"LOCKDIAL", [](RigControl *r) { return LOCKDIAL(r, 1); }},
    {"SETMEMORYMODE", [](RigControl *r) { return SETMEMORYMODE(r, 0); }},
};

// A closed port takes precedence over what an export would otherwise return: LOCKDIAL gives 0 on
// an open framed station although it sends nothing, but -1 here. The frequency set after closing
// must survive GETFREQUENCY.
TEST(Exports, ClosedPortGivesMinusOneAndSendsNothing) {
    for (int16_t family : {int16_t{1}, int16_t{4}}) {
        FramedStation station;
        // Both command families go through the same check, so the family is switched on the record
        // while the emulated transceiver stays the same.
        station.rig.RigFamily = family;
        ASSERT_EQ(STOPRIGCONTROL(&station.rig), 0);
        station.rig.Frequency = 1.5;
        for (const auto &[name, call] : kAllExports) {
            EXPECT_EQ(call(&station.rig), -1) << name << ", family " << family;
        }
        EXPECT_EQ(rigtest::FrequencyOf(station.rig), 1.5);
        EXPECT_TRUE(station.radio.Received().empty());
    }
}

TEST(Exports, OtherFamiliesSendNothing) {
    FramedStation station;
    station.rig.RigFamily = 3;  // a family that only the port description knows
    station.rig.Frequency = 1.5;
    // Matched to kAllExports by position, so a new export needs its result at the same place, and
    // this list must never be the shorter one. The selection calls, SETRIGMODE and LOCKDIAL give 0
    // for an unknown family; the frequency, split, duplex, offset and memory calls give -1.
    const std::vector<int16_t> results = {0, 0, 0, 0, -1, -1, 0, -1, -1, -1, 0, -1};
    for (std::size_t i = 0; i < kAllExports.size(); ++i) {
        EXPECT_EQ(kAllExports[i].second(&station.rig), results[i]) << kAllExports[i].first;
    }
    // GETFREQUENCY is among the calls above, and its -1 must come without a change to the record.
    EXPECT_EQ(rigtest::FrequencyOf(station.rig), 1.5);
    EXPECT_TRUE(station.radio.Received().empty());
}

}  // namespace
