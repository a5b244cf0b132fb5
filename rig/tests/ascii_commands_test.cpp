// The ASCII family against an emulated transceiver: the commands each export sends, in order,
// by model and by what the transceiver reports, and the parsing of the two replies.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ascii_transceiver.h"
#include "pty_record.h"
#include "rig.h"

namespace {

using Commands = std::vector<std::string>;

// A transceiver on VFO A (digit 0) in USB (digit 2), and a record of the given model with its
// port open on it.
struct AsciiStation : rigtest::Station<rigsim::AsciiTransceiver> {
    explicit AsciiStation(int16_t model = 2) : Station(6, 4) {
        rig.RigModel = model;
        EXPECT_EQ(INITRIGCONTROL(&rig), 0);
    }
};

struct SequenceCase {
    std::string name;
    int16_t model;
    int vfoDigit;  // what the transceiver reports
    int modeDigit;
    std::function<int16_t(RigControl *)> call;
    int16_t result;
    Commands sent;
};
void PrintTo(const SequenceCase &c, std::ostream *os) {
    *os << c.name;
}

const SequenceCase kSequences[] = {
    {"VfoUnchangedSendsNoVfoCommand",
     2,
     0,
     2,
     [](RigControl *r) { return SETVFO(r, 2, 1); },
     0,
     {"IF;", "AI0;", "LT0;"}},
    {"Model1SendsVfoCommandAlways",
     1,
     0,
     2,
     [](RigControl *r) { return SETVFO(r, 2, 1); },
     0,
     {"IF;", "FN0;", "AI0;", "LT0;"}},
    {"Model4SelectsReceiveAndTransmitVfo",
     4,
     0,
     2,
     [](RigControl *r) { return SETVFO(r, 1, 2); },
     0,
     {"DC1;", "IF;", "FR1;", "FT1;", "AI0;", "LT0;"}},
    {"Model4VfoUnchanged",
     4,
     1,
     2,
     [](RigControl *r) { return SETVFO(r, 3, 2); },
     0,
     {"DC0;", "IF;", "AI0;", "LT0;"}},
    {"OtherModelsActAsModel2",
     9,
     0,
     2,
     [](RigControl *r) { return SETVFO(r, 3, 1); },
     0,
     {"IF;", "FN1;", "AI0;", "LT0;"}},
    {"SubBandForVfo0",
     2,
     0,
     2,
     [](RigControl *r) { return SETVFO(r, 0, 2); },
     0,
     {"DC1;", "IF;", "AI0;", "LT0;"}},
    {"Vfo15SendsNothing", 2, 0, 2, [](RigControl *r) { return SETVFO(r, 15, 2); }, 0, {}},
    {"NegativeVfoSelectsTheBandOnly",
     2,
     0,
     2,
     [](RigControl *r) { return SETVFO(r, -1, 2); },
     0,
     {"DC1;"}},
    {"WholeFrequencySequence",
     2,
     0,
     2,
     [](RigControl *r) { return SETFREQUENCY(r, 145.8, 3, 2); },
     0,
     {"DC0;", "IF;", "FN1;", "AI0;", "LT0;", "FB00145800000;"}},
    {"FrequencyOnVfoA",
     4,
     0,
     2,
     [](RigControl *r) { return SETFREQUENCY(r, 14.25, 0, 1); },
     0,
     {"IF;", "AI0;", "LT0;", "FA00014250000;"}},
    {"FrequencyOnVfo15IsRefused",
     2,
     0,
     2,
     [](RigControl *r) { return SETFREQUENCY(r, 145.8, 15, 2); },
     -1,
     {}},
    {"RefusedFrequencySendsNothing",
     2,
     0,
     2,
     [](RigControl *r) { return SETFREQUENCY(r, -1.0, 0, 2); },
     -1,
     {}},
    {"Mode6IsCw3ForModel2",
     2,
     0,
     2,
     [](RigControl *r) { return SETRIGMODE(r, 6, 15, 1); },
     0,
     {"IF;", "MD3;"}},
    {"Mode6IsCw3ForModel3",
     3,
     0,
     2,
     [](RigControl *r) { return SETRIGMODE(r, 6, 15, 1); },
     0,
     {"IF;", "MD3;"}},
    {"Mode6IsCw3ForModel5",
     5,
     0,
     2,
     [](RigControl *r) { return SETRIGMODE(r, 6, 15, 1); },
     0,
     {"IF;", "MD3;"}},
    {"Mode6IsCw7ForModel4",
     4,
     0,
     2,
     [](RigControl *r) { return SETRIGMODE(r, 6, 15, 1); },
     0,
     {"IF;", "MD7;"}},
    {"Model1SendsModeEvenWhenSet",
     1,
     0,
     7,
     [](RigControl *r) { return SETRIGMODE(r, 6, 15, 1); },
     0,
     {"IF;", "MD7;"}},
    {"ModeAlreadySetIsLeftOut",
     2,
     0,
     4,
     [](RigControl *r) { return SETRIGMODE(r, 3, 15, 1); },
     0,
     {"IF;"}},
    {"WideFmIsMd4",
     2,
     0,
     2,
     [](RigControl *r) { return SETRIGMODE(r, 4, 15, 1); },
     0,
     {"IF;", "MD4;"}},
    {"ModeOutsideTableAfterSelection",
     2,
     0,
     2,
     [](RigControl *r) { return SETRIGMODE(r, 7, 0, 1); },
     0,
     {"IF;", "AI0;", "LT0;"}},
    {"LockUsesTheLowByteOnly",
     2,
     0,
     2,
     [](RigControl *r) { return LOCKDIAL(r, 0x0100); },
     0,
     {"LK0;"}},
    {"Lock", 2, 0, 2, [](RigControl *r) { return LOCKDIAL(r, 1); }, 0, {"LK1;"}},
    {"VfoModeTurnsAutoInformationAndScanOff",
     2,
     0,
     2,
     [](RigControl *r) { return SETVFOMODE(r, 1); },
     0,
     {"AI0;", "SC0;"}},
    {"SubBand", 2, 0, 2, [](RigControl *r) { return SWITCHTOSUB(r, 2); }, 0, {"DC1;"}},
    {"MainBandOnlyWithBands2", 2, 0, 2, [](RigControl *r) { return SWITCHTOMAIN(r, 1); }, 0, {}},
    {"MainToSubHasNoCommand", 2, 0, 2, [](RigControl *r) { return MAINTOSUB(r, 2); }, 0, {}},
    {"NoDuplex", 2, 0, 2, [](RigControl *r) { return SETDUPLEXMODE(r, 1); }, -1, {}},
    {"NoOffset", 2, 0, 2, [](RigControl *r) { return SETOFFSETFREQ(r, 0.6); }, -1, {}},
    {"NoMemoryMode", 2, 0, 2, [](RigControl *r) { return SETMEMORYMODE(r, 0); }, -1, {}},
};

class AsciiSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(AsciiSequence, SendsExactlyTheseCommands) {
    const SequenceCase &c = GetParam();
    AsciiStation station(c.model);
    station.radio.SetVfoDigit(c.vfoDigit);
    station.radio.SetModeDigit(c.modeDigit);
    EXPECT_EQ(c.call(&station.rig), c.result);
    EXPECT_EQ(station.radio.Commands(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Exports, AsciiSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase> &c) {
                             return c.param.name;
                         });

TEST(AsciiCommands, SetFrequencyChangesTheTransceiver) {
    AsciiStation station;
    EXPECT_EQ(SETFREQUENCY(&station.rig, 145.8, 3, 2), 0);
    EXPECT_EQ(station.radio.FrequencyHz('B'), 145800000u);
    EXPECT_EQ(station.radio.VfoDigit(), 1);
}

TEST(AsciiCommands, GetFrequencyReadsTheNamedVfo) {
    AsciiStation station;
    station.radio.SetFrequencyHz('B', 145800000);
    EXPECT_EQ(GETFREQUENCY(&station.rig, 1, -1), 0);
    EXPECT_DOUBLE_EQ(station.rig.Frequency, 145.8);
    EXPECT_EQ(station.radio.Commands(), (Commands{"FB;"}));

    station.radio.ClearCommands();
    EXPECT_EQ(GETFREQUENCY(&station.rig, 2, 1), 0);
    EXPECT_DOUBLE_EQ(station.rig.Frequency, 14.25);
    EXPECT_EQ(station.radio.Commands(), (Commands{"IF;", "AI0;", "LT0;", "FA;"}));
}

TEST(AsciiCommands, GetFrequencyOnVfo15IsRefused) {
    AsciiStation station;
    station.rig.Frequency = 1.5;
    EXPECT_EQ(GETFREQUENCY(&station.rig, 15, 2), -1);
    EXPECT_EQ(rigtest::FrequencyOf(station.rig), 1.5);
    EXPECT_TRUE(station.radio.Commands().empty());
}

// A status reply as the emulator gives it: USB (mode digit 2) on VFO A, 38 characters.
const std::string kStatus =
    "IF00014250000"
    "0010"
    "+00000"
    "0"
    "0"
    "000"
    "0"
    "2"
    "0"
    "0"
    "0"
    "0"
    "00"
    "0"
    ";";

struct StatusCase {
    std::string name;
    std::optional<std::string> reply;  // the answer to "IF;"; nullopt: the emulator's own
    rigsim::AsciiTransceiver::Answering answering;
    bool counts;  // a well-formed status: the set goes on
};
void PrintTo(const StatusCase &c, std::ostream *os) {
    *os << c.name;
}

class AsciiStatusReply : public ::testing::TestWithParam<StatusCase> {};

// A set counts only after a well-formed status: a transceiver that is busy ("?;"), only echoes
// or answers something else has not said where it is, so the setters fail at once, send
// nothing after "IF;" and change nothing.
TEST_P(AsciiStatusReply, OnlyAWellFormedStatusLetsASetCount) {
    const StatusCase c = GetParam();
    struct Setter {
        const char *name;
        std::function<int16_t(RigControl *)> call;
        Commands sent;  // after a status
    };
    const Setter setters[] = {
        {"SETVFO", [](RigControl *r) { return SETVFO(r, 1, 1); }, {"IF;", "FN1;", "AI0;", "LT0;"}},
        {"SETFREQUENCY",
         [](RigControl *r) { return SETFREQUENCY(r, 145.8, 1, 1); },
         {"IF;", "FN1;", "AI0;", "LT0;", "FB00145800000;"}},
        {"SETRIGMODE", [](RigControl *r) { return SETRIGMODE(r, 1, 15, 1); }, {"IF;", "MD1;"}},
    };
    for (const Setter &setter : setters) {
        SCOPED_TRACE(setter.name);
        AsciiStation station;
        station.radio.SetStatusReply(c.reply);
        station.radio.SetAnswering(c.answering);
        EXPECT_EQ(setter.call(&station.rig), c.counts ? 0 : -1);
        EXPECT_EQ(station.radio.Commands(), c.counts ? setter.sent : Commands{"IF;"});
        station.radio.SetAnswering(rigsim::AsciiTransceiver::Answering::Normally);
        EXPECT_EQ(station.radio.FrequencyHz('B'),
                  c.counts && setter.sent.size() == 5 ? 145800000u : 7100000u);
        EXPECT_EQ(station.radio.ModeDigit(), c.counts && setter.sent.size() == 2 ? 1 : 2);
    }
}

using Answering = rigsim::AsciiTransceiver::Answering;
const StatusCase kStatusReplies[] = {
    {"TheEmulatorsStatus", std::nullopt, Answering::Normally, true},
    {"ALongerStatus", kStatus.substr(0, 37) + "0000;", Answering::Normally, true},
    {"BusyAnswer", "?;", Answering::Normally, false},
    {"SemicolonAlone", ";", Answering::Normally, false},
    {"EchoOfTheQuery", "IF;", Answering::Normally, false},
    {"CutShortBeforeTheMode", "IF00014250000;", Answering::Normally, false},
    {"CutShortAfterTheMode", kStatus.substr(0, 30) + ";", Answering::Normally, false},
    {"AnotherCommandsAnswer", "FA00014250000" + kStatus.substr(13), Answering::Normally, false},
    {"NoDigitForTheMode", kStatus.substr(0, 29) + " " + kStatus.substr(30), Answering::Normally,
     false},
    {"NoDigitForTheVfo", kStatus.substr(0, 30) + "B" + kStatus.substr(31), Answering::Normally,
     false},
    {"LowerCaseLetters", "if" + kStatus.substr(2), Answering::Normally, false},
    {"LineOver255Bytes", "IF" + std::string(300, '0') + ";", Answering::Normally, false},
    {"BusyTransceiver", std::nullopt, Answering::Busy, false},
    {"EchoingLine", std::nullopt, Answering::Echo, false},
};
INSTANTIATE_TEST_SUITE_P(Replies, AsciiStatusReply, ::testing::ValuesIn(kStatusReplies),
                         [](const auto &p) { return p.param.name; });

TEST(AsciiCommands, StatusTimeOutStopsTheSequence) {
    AsciiStation station;
    station.radio.SetStatusReply("");
    EXPECT_EQ(SETFREQUENCY(&station.rig, 14.25, 0, 2), -1);
    EXPECT_EQ(station.radio.Commands(), (Commands{"DC1;", "IF;"}));
}

TEST(AsciiCommands, FrequencyTimeOutKeepsTheFrequency) {
    AsciiStation station;
    station.rig.Frequency = 1.5;
    station.radio.SetFrequencyReply("");
    EXPECT_EQ(GETFREQUENCY(&station.rig, 0, -1), -1);
    EXPECT_EQ(rigtest::FrequencyOf(station.rig), 1.5);
}

}  // namespace
