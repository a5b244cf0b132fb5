// azelgate against the test driver, loaded for real through the loader's search path. Every
// case runs in a process of its own, so each sees the binding made when the library loads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "azelgate.h"
#include "fresh_process.h"
#include "rotor_driver.h"
#include "test_driver.h"

using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::Not;
using testing::StartsWith;

namespace {

// Sets no answers. The tests that use it expect a control open to return AZELGATE_OK, so they rely
// on the driver answering 0 by default.
const ProcessSetup kBound{.searchPath = kDriverDir};

// The answers are pairs of message number and answer, separated by commas: "5=0x15005,6=-6" sets
// the answers to the two position requests.
ProcessSetup BoundAnswering(std::string answers) {
    return ProcessSetup{.searchPath = kDriverDir, .answers = std::move(answers)};
}

const std::string kLoad = ROTOR_TEST_LOAD_LINE;
const std::string kUnload = ROTOR_TEST_UNLOAD_LINE;

// ---- Binding at load -------------------------------------------------------------------

// Parameter values print as the ctest names of the cases.
struct Hex {
    uint32_t value;
};
void PrintTo(Hex hex, std::ostream *out) {
    *out << "0x" << std::hex << hex.value;
}

struct UnboundCase {
    const char *name;
    ProcessSetup setup;
};
void PrintTo(const UnboundCase &c, std::ostream *out) {
    *out << c.name;
}

class Unbound : public testing::TestWithParam<UnboundCase> {};

// The arguments are wrong on purpose: a device of 1, a null address, handles past the last slot or
// with the wrong high byte, and angles of 361 and 181. Each would give another result on a bound
// library, so the test shows that the binding is checked first.
TEST_P(Unbound, CountIsZeroAndEveryOtherExportGives15EvenWithWrongArguments) {
    const auto log = RunInFreshProcess(GetParam().setup, [](Azelgate &az) {
        EXPECT_EQ(az.getNumDevs(), 0);
        // A value no open hands out, so the check further down shows that a refused open does not
        // write to the address.
        uint16_t handle = 0xBEEF;
        EXPECT_EQ(az.open(&handle, 0, 0, 0, AZELGATE_REQUEST_CONTROL), AZELGATE_NOT_BOUND);
        EXPECT_EQ(az.open(&handle, 1, 0, 0, 0), AZELGATE_NOT_BOUND);
        EXPECT_EQ(az.open(nullptr, 1, 0, 0, 0), AZELGATE_NOT_BOUND);
        EXPECT_EQ(handle, 0xBEEF);
        for (const uint16_t h : {uint16_t{0x5200}, uint16_t{0x5208}, uint16_t{0x0001}}) {
            EXPECT_EQ(az.close(h), AZELGATE_NOT_BOUND) << h;
            EXPECT_EQ(az.setPosition(h, 361, 181, 0), AZELGATE_NOT_BOUND) << h;
            EXPECT_EQ(az.getPosition(h, 1, 2), AZELGATE_NOT_BOUND) << h;
            EXPECT_EQ(az.getPositionAd(h, 1, 2), AZELGATE_NOT_BOUND) << h;
        }
        EXPECT_EQ(az.wep(0), 1);
    });
    // The driver without an entry still logs its load and unload, so only message lines are ruled
    // out rather than the whole log.
    EXPECT_THAT(log, Each(Not(StartsWith("RotorMessage"))));
}

// Three ways to end up unbound: no driver to be found, a driver only in the current directory,
// which the loader must not search, and a driver that loads but lacks the entry. In the last one
// the module is set and the entry is null.
INSTANTIATE_TEST_SUITE_P(
    Binding, Unbound,
    testing::Values(UnboundCase{"NoDriverInTheSearchPath", {.searchPath = kLibraryDir}},
                    UnboundCase{"DriverOnlyInTheWorkingDirectory",
                                {.searchPath = "", .workingDirectory = kDriverDir}},
                    UnboundCase{"DriverWithoutEntry", {.searchPath = kNoEntryDriverDir}}));

// The binding keeps the module even though the device count is 0, so the exit work still has
// something to unload. The log returned at the end has no second unload line, because the exited
// flag stops the later exit.
TEST(Binding, DriverWithoutEntryStaysLoadedUntilTheExit) {
    const auto log = RunInFreshProcess({.searchPath = kNoEntryDriverDir}, [](Azelgate &az) {
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad));
        EXPECT_EQ(az.wep(0), 1);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad, kUnload));
    });
    EXPECT_THAT(log, ElementsAre(kLoad, kUnload));
}

TEST(Binding, DriverFoundInTheSearchPathIsBoundOnceAtLoad) {
    const auto log = RunInFreshProcess(kBound, [](Azelgate &az) {
        EXPECT_EQ(az.getNumDevs(), 1);
        // Asked twice to show that counting does not load the driver again; the log still holds a
        // single load line.
        EXPECT_EQ(az.getNumDevs(), 1);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad));
    });
    // The unload comes after the body has ended, so only the log returned to the parent can show
    // it.
    EXPECT_THAT(log, ElementsAre(kLoad, kUnload));
}

// ---- ROTOROPEN ---------------------------------------------------------------------------

TEST(Open, TestsTheDeviceBeforeTheHandleAddress) {
    RunInFreshProcess(kBound, [](Azelgate &az) {
        uint16_t handle = 0xBEEF;
        // Both the device and the address are wrong here, so the result tells which is tested
        // first.
        EXPECT_EQ(az.open(nullptr, 1, 0, 0, AZELGATE_CONTROL), AZELGATE_BAD_DEVICE);
        EXPECT_EQ(az.open(&handle, 1, 0, 0, AZELGATE_CONTROL), AZELGATE_BAD_DEVICE);
        EXPECT_EQ(az.open(nullptr, 0, 0, 0, AZELGATE_CONTROL), AZELGATE_BAD_ARGUMENT);
        EXPECT_EQ(handle, 0xBEEF);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad));
        EXPECT_EQ(az.Open(0), 0x5200);  // nothing was stored
    });
}

class ControlOpen : public testing::TestWithParam<Hex> {};

// Calls the export directly, since the Open helper expects AZELGATE_OK and the driver here answers
// the open with something else. The set position at the end works only if the flags stored in the
// slot include control.
TEST_P(ControlOpen, TakesTheFirstSlotTellsTheDriverAndReturnsItsAnswer) {
    const uint32_t flags = GetParam().value;
    RunInFreshProcess(BoundAnswering("2=0x12345"), [flags](Azelgate &az) {
        uint16_t handle = 0;
        EXPECT_EQ(az.open(&handle, 0, 0, 0, flags), 0x2345);  // the answer's low 16 bits
        EXPECT_EQ(handle, 0x5200);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad, Message(ROTOR_MSG_OPEN)));
        EXPECT_EQ(az.setPosition(handle, 1, 2, 0), AZELGATE_OK);  // it holds control
    });
}

// 1 alone, 1 with other bits (dropped), and 2 with other bits (kept, no effect).
INSTANTIATE_TEST_SUITE_P(Flags, ControlOpen,
                         testing::Values(Hex{1}, Hex{3}, Hex{0x80000001}, Hex{2}, Hex{0x102}));

// Reading needs no more than an open handle, while setting needs control. The refused set position
// leaves no line in the log, so the check is made before the driver is called.
TEST(Open, WithoutControlSendsNothingAndMayReadButNotSet) {
    RunInFreshProcess(BoundAnswering("5=77"), [](Azelgate &az) {
        const uint16_t handle = az.Open(0);
        EXPECT_EQ(handle, 0x5200);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad));
        EXPECT_EQ(az.setPosition(handle, 10, 20, 0), AZELGATE_CONTROL_DENIED);
        EXPECT_EQ(az.getPosition(handle, 1, 2), 77);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad, Message(ROTOR_MSG_GET_POSITION, 1, 2)));
    });
}

TEST(Open, SecondControlOpenIsDeniedUntilTheFirstIsClosed) {
    RunInFreshProcess(kBound, [](Azelgate &az) {
        const uint16_t control = az.Open(AZELGATE_REQUEST_CONTROL);
        EXPECT_EQ(az.Open(0), 0x5201);  // control does not stop other opens
        // All three values count as a control request: 1 and 3 through the request bit, 2 as the
        // control bit itself.
        for (const uint32_t flags : {1u, 2u, 3u}) {
            uint16_t handle = 0xBEEF;
            EXPECT_EQ(az.open(&handle, 0, 0, 0, flags), AZELGATE_CONTROL_DENIED) << flags;
            EXPECT_EQ(handle, 0xBEEF) << flags;
        }
        EXPECT_EQ(az.close(control), AZELGATE_OK);
        // The closed slot 0 is the lowest free one again, so the new handle equals the old.
        EXPECT_EQ(az.Open(AZELGATE_CONTROL), control);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad, Message(ROTOR_MSG_OPEN),
                                             Message(ROTOR_MSG_CLOSE), Message(ROTOR_MSG_OPEN)));
    });
}

TEST(Open, NinthOpenFindsNoSlotAndTheLowestFreeSlotIsTakenNext) {
    RunInFreshProcess(kBound, [](Azelgate &az) {
        // Flags of 0x10 ask for no control, so these eight opens fill the table without a message
        // to the driver.
        for (uint16_t expected = 0x5200; expected <= 0x5207; ++expected) {
            EXPECT_EQ(az.Open(0x10), expected);
        }
        // No handle holds control here, so even the control request gets past that test and fails
        // on the full table.
        for (const uint32_t flags : {0u, 1u}) {
            uint16_t handle = 0xBEEF;
            EXPECT_EQ(az.open(&handle, 0, 0, 0, flags), AZELGATE_NO_FREE_SLOT) << flags;
            EXPECT_EQ(handle, 0xBEEF) << flags;
        }
        // Frees slots 3 and 5, and the next two opens must take them in that order. Of all the
        // calls in this test only the control open is reported to the driver, hence the single
        // message.
        EXPECT_EQ(az.close(0x5203), AZELGATE_OK);
        EXPECT_EQ(az.close(0x5205), AZELGATE_OK);
        EXPECT_EQ(az.Open(AZELGATE_REQUEST_CONTROL), 0x5203);
        EXPECT_EQ(az.Open(0), 0x5205);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad, Message(ROTOR_MSG_OPEN)));
    });
}

// The driver's refusal is only passed on; the slot is not given back. The handle keeps blocking
// other control opens until it is closed, and that close is reported to the driver as usual.
TEST(Open, NonzeroAnswerToOpenLeavesTheHandleOpenWithControl) {
    RunInFreshProcess(BoundAnswering("2=7"), [](Azelgate &az) {
        uint16_t handle = 0;
        EXPECT_EQ(az.open(&handle, 0, 0, 0, AZELGATE_REQUEST_CONTROL), 7);
        EXPECT_EQ(handle, 0x5200);
        uint16_t other = 0;
        EXPECT_EQ(az.open(&other, 0, 0, 0, AZELGATE_REQUEST_CONTROL), AZELGATE_CONTROL_DENIED);
        EXPECT_EQ(az.setPosition(handle, 90, 45, 0), AZELGATE_OK);
        EXPECT_EQ(az.close(handle), AZELGATE_OK);
        EXPECT_EQ(az.Open(0), 0x5200);  // the slot was freed
        EXPECT_THAT(DriverLog(),
                    ElementsAre(kLoad, Message(ROTOR_MSG_OPEN),
                                Message(ROTOR_MSG_SET_POSITION, 90, 45), Message(ROTOR_MSG_CLOSE)));
    });
}

// ---- ROTORCLOSE --------------------------------------------------------------------------

TEST(Close, TellsTheDriverOnlyOfTheControlHandleAndOnlyOnce) {
    RunInFreshProcess(BoundAnswering("3=9"), [](Azelgate &az) {
        const uint16_t plain = az.Open(0);
        const uint16_t control = az.Open(AZELGATE_CONTROL);
        EXPECT_EQ(control, 0x5201);
        EXPECT_EQ(az.close(control), AZELGATE_OK);  // the answer 9 is ignored
        // The second close finds the slot free and returns before the flags are looked at, so the
        // driver gets one close message in total.
        EXPECT_EQ(az.close(control), AZELGATE_OK);
        EXPECT_EQ(az.close(plain), AZELGATE_OK);
        EXPECT_EQ(az.close(plain), AZELGATE_OK);
        EXPECT_EQ(az.close(0x5207), AZELGATE_OK);  // never opened
        EXPECT_THAT(DriverLog(),
                    ElementsAre(kLoad, Message(ROTOR_MSG_OPEN), Message(ROTOR_MSG_CLOSE)));
        // The closed handles no longer read.
        EXPECT_EQ(az.getPosition(plain, 0, 0), AZELGATE_BAD_HANDLE);
        // AZELGATE_BAD_HANDLE rather than AZELGATE_CONTROL_DENIED, because a slot's use is tested
        // before its flags.
        EXPECT_EQ(az.setPosition(control, 0, 0, 0), AZELGATE_BAD_HANDLE);
    });
}

// ---- Handles -----------------------------------------------------------------------------

class InvalidHandle : public testing::TestWithParam<Hex> {};

// Slots 0 and 1 are open with control, so a check that looked only at the low byte, or
// only at the high byte, would let these through.
TEST_P(InvalidHandle, GivesFiveOnEveryExportAndSendsNothing) {
    // The parameter type is 32 bits wide to serve the open flags as well; the handles listed below
    // all fit in 16 bits.
    const auto bad = static_cast<uint16_t>(GetParam().value);
    RunInFreshProcess(kBound, [bad](Azelgate &az) {
        az.Open(AZELGATE_CONTROL);
        az.Open(0);
        EXPECT_EQ(az.close(bad), AZELGATE_BAD_HANDLE);
        EXPECT_EQ(az.setPosition(bad, 10, 10, 0), AZELGATE_BAD_HANDLE);
        EXPECT_EQ(az.setPosition(bad, 361, 10, 0), AZELGATE_BAD_HANDLE);  // handle first
        EXPECT_EQ(az.getPosition(bad, 1, 2), AZELGATE_BAD_HANDLE);
        EXPECT_EQ(az.getPositionAd(bad, 1, 2), AZELGATE_BAD_HANDLE);
        // The only message comes from the control open at the start, so none of the bad handles
        // reached the driver.
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad, Message(ROTOR_MSG_OPEN)));
    });
}

// 0x5208 is the first number past the last slot and 0x52FF the largest low byte. 0x0001, 0x5300,
// 0x5100 and 0x0000 have the low byte of an open slot but the wrong high byte.
INSTANTIATE_TEST_SUITE_P(Handles, InvalidHandle,
                         testing::Values(Hex{0x5208}, Hex{0x52FF}, Hex{0x0001}, Hex{0x5300},
                                         Hex{0x5100}, Hex{0x0000}));

// 0x5201 is well formed, but its slot was never taken. Closing it succeeds because ROTORCLOSE
// treats a free slot as already closed, while the other exports need the slot in use.
TEST(Handles, HandleOfAFreeSlotGivesFiveExceptOnClose) {
    RunInFreshProcess(kBound, [](Azelgate &az) {
        az.Open(AZELGATE_CONTROL);
        EXPECT_EQ(az.setPosition(0x5201, 10, 10, 0), AZELGATE_BAD_HANDLE);
        EXPECT_EQ(az.getPosition(0x5201, 1, 2), AZELGATE_BAD_HANDLE);
        EXPECT_EQ(az.getPositionAd(0x5201, 1, 2), AZELGATE_BAD_HANDLE);
        EXPECT_EQ(az.close(0x5201), AZELGATE_OK);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad, Message(ROTOR_MSG_OPEN)));
    });
}

// ---- ROTORSETPOSITION --------------------------------------------------------------------

struct PositionCase {
    uint16_t azimuth;
    uint16_t elevation;
    uint16_t result;                                    // with the driver answering 0x4444
    // Empty when the call must be refused before anything goes to the driver.
    std::optional<std::pair<intptr_t, intptr_t>> sent;  // message 4's values, if sent
};

void PrintTo(const PositionCase &c, std::ostream *out) {
    *out << "az" << c.azimuth << "_el" << c.elevation;
}

class SetPosition : public testing::TestWithParam<PositionCase> {};

// The last argument, -1, is a parameter the export ignores; it must not turn up in the message. An
// expected log without a set position line proves that a refused azimuth was never sent.
TEST_P(SetPosition, SendsInRangeAnglesAndClampsOnlyTheElevation) {
    const PositionCase c = GetParam();
    RunInFreshProcess(BoundAnswering("4=0x4444"), [c](Azelgate &az) {
        const uint16_t handle = az.Open(AZELGATE_REQUEST_CONTROL);
        EXPECT_EQ(az.setPosition(handle, c.azimuth, c.elevation, -1), c.result);
        std::vector<std::string> expected = {kLoad, Message(ROTOR_MSG_OPEN)};
        if (c.sent)
            expected.push_back(Message(ROTOR_MSG_SET_POSITION, c.sent->first, c.sent->second));
        EXPECT_THAT(DriverLog(), ElementsAreArray(expected));
    });
}

// 360 and 180 are the largest angles accepted. With 361 and 181 together the azimuth decides and
// the call is refused; with 90 and 181 the elevation is replaced and the driver gets 90 and 0.
INSTANTIATE_TEST_SUITE_P(
    Angles, SetPosition,
    testing::Values(PositionCase{0, 0, 0x4444, {{0, 0}}},
                    PositionCase{360, 180, 0x4444, {{360, 180}}},
                    PositionCase{361, 10, AZELGATE_BAD_ARGUMENT, std::nullopt},
                    PositionCase{0xFFFF, 10, AZELGATE_BAD_ARGUMENT, std::nullopt},
                    PositionCase{361, 181, AZELGATE_BAD_ARGUMENT, std::nullopt},
                    PositionCase{90, 181, 0x4444, {{90, 0}}},
                    PositionCase{90, 0xFFFF, 0x4444, {{90, 0}}}));

// The handle lacks control and the azimuth is out of range, so the result shows which test comes
// first.
TEST(SetPositionOrder, ControlIsTestedBeforeTheAzimuth) {
    RunInFreshProcess(kBound, [](Azelgate &az) {
        const uint16_t handle = az.Open(0);
        EXPECT_EQ(az.setPosition(handle, 361, 10, 0), AZELGATE_CONTROL_DENIED);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad));
    });
}

// ---- ROTORGETPOSITION and ROTORGETPOSITIONAD ---------------------------------------------

struct GetCase {
    const char *name;
    uint16_t message;
    // Only the low 16 bits come back: 0x15005 gives 0x5005, and -6 gives 0xFFFA.
    uint16_t result;  // with the driver answering 5=0x15005, 6=-6
};

void PrintTo(const GetCase &c, std::ostream *out) {
    *out << c.name;
}

class GetPosition : public testing::TestWithParam<GetCase> {};

TEST_P(GetPosition, PassesBothValuesBitForBitInTheCallersOrder) {
    const GetCase c = GetParam();
    RunInFreshProcess(BoundAnswering("5=0x15005,6=-6"), [c](Azelgate &az) {
        // The two exports have the same signature, so one variable can hold either and the same
        // body checks both.
        const auto get = c.message == ROTOR_MSG_GET_POSITION ? az.getPosition : az.getPositionAd;
        const uint16_t handle = az.Open(0);
        int32_t azimuth = 0;
        // Equals -127 as a signed value. A path that narrowed the parameter to 32 bits on a 64-bit
        // build would lose its high bits and change the logged line.
        const intptr_t high = static_cast<intptr_t>(UINTPTR_MAX - 0x7E);  // all high bits set
        const intptr_t address = reinterpret_cast<intptr_t>(&azimuth);
        EXPECT_EQ(get(handle, high, address), c.result);
        // The extremes of intptr_t show that the values are passed on without a range check.
        EXPECT_EQ(get(handle, INTPTR_MIN, INTPTR_MAX), c.result);
        EXPECT_THAT(DriverLog(), ElementsAre(kLoad, Message(c.message, high, address),
                                             Message(c.message, INTPTR_MIN, INTPTR_MAX)));
    });
}

INSTANTIATE_TEST_SUITE_P(Messages, GetPosition,
                         testing::Values(GetCase{"Position", ROTOR_MSG_GET_POSITION, 0x5005},
                                         GetCase{"AdPosition", ROTOR_MSG_GET_POSITION_AD, 0xFFFA}));

// ---- Exit --------------------------------------------------------------------------------

TEST(Exit, WepClosesEveryOpenHandleInSlotOrderThenTheDriverAndRunsOnce) {
    // The driver answers each close with 5, and the exit goes on through the remaining slots
    // regardless.
    const auto log = RunInFreshProcess(BoundAnswering("3=5"), [](Azelgate &az) {
        az.Open(0);                         // 0x5200
        az.Open(AZELGATE_REQUEST_CONTROL);  // 0x5201
        // This handle has no control, so its close sends nothing and adds no line to the log. It
        // frees slot 2, which the next open takes again.
        az.close(az.Open(0));               // 0x5202, closed again
        az.Open(0x40);                      // 0x5202
        EXPECT_EQ(az.wep(0), 1);
        // The three closes belong to slots 0, 1 and 2. Two of those handles have no control; the
        // exit reports them all the same.
        const std::vector<std::string> afterExit = {kLoad,
                                                    Message(ROTOR_MSG_OPEN),
                                                    Message(ROTOR_MSG_CLOSE),
                                                    Message(ROTOR_MSG_CLOSE),
                                                    Message(ROTOR_MSG_CLOSE),
                                                    kUnload};
        EXPECT_THAT(DriverLog(), ElementsAreArray(afterExit));

        // The driver is gone: the library is unbound from now on and the exit never repeats.
        EXPECT_EQ(az.getNumDevs(), 0);
        uint16_t handle = 0;
        EXPECT_EQ(az.open(&handle, 0, 0, 0, 0), AZELGATE_NOT_BOUND);
        EXPECT_EQ(az.getPosition(0x5200, 0, 0), AZELGATE_NOT_BOUND);
        EXPECT_EQ(az.setPosition(0x5201, 0, 0, 0), AZELGATE_NOT_BOUND);
        EXPECT_EQ(az.close(0x5201), AZELGATE_NOT_BOUND);
        EXPECT_EQ(az.wep(0), 1);
        // The unload calls LibraryExit again, which stops at the exited flag, so the log stays as
        // it was.
        az.Unload();
        EXPECT_THAT(DriverLog(), ElementsAreArray(afterExit));
    });
    // One load, one open, three closes and one unload: the end of the process added nothing.
    EXPECT_EQ(log.size(), 6u);
}

// The body holds the only reference to the library, so the exit work is finished when Unload
// returns and the log can be checked while the process still runs. Both handles get a close
// message, though only the first has control.
TEST(Exit, UnloadWithoutWepDoesTheExitWork) {
    RunInFreshProcess(kBound, [](Azelgate &az) {
        az.Open(AZELGATE_CONTROL);
        az.Open(0);
        az.Unload();
        EXPECT_THAT(DriverLog(),
                    ElementsAre(kLoad, Message(ROTOR_MSG_OPEN), Message(ROTOR_MSG_CLOSE),
                                Message(ROTOR_MSG_CLOSE), kUnload));
    });
}

TEST(Exit, ProcessExitWithoutWepDoesTheExitWork) {
#if defined(_WIN32)
    GTEST_SKIP() << "on Windows the exit work runs on FreeLibrary only: when the process ends, "
                    "the driver DLL may be gone and a thread ended mid-call may hold the lock";
#endif
    // The body leaves both handles open and the library loaded. The closes and the unload are
    // logged only while the process exits, so they are checked in the log returned to the parent.
    const auto log = RunInFreshProcess(kBound, [](Azelgate &az) {
        az.Open(0);
        az.Open(AZELGATE_CONTROL);
    });
    EXPECT_THAT(log, ElementsAre(kLoad, Message(ROTOR_MSG_OPEN), Message(ROTOR_MSG_CLOSE),
                                 Message(ROTOR_MSG_CLOSE), kUnload));
}

}  // namespace
