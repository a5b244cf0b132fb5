// The driver loaded as azelgate loads it (libRotor.so found through LD_LIBRARY_PATH, each
// case in a process of its own), against Hamlib's real rotctld and against fake daemons.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "azelgate.h"
#include "daemons.h"
#include "fresh_process.h"
#include "rotctld_driver.h"
#include "rotor_driver.h"

namespace rotctld {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FakeDaemon;
using testing::FreeLoopbackPort;
using testing::Rotctld;

const ProcessSetup kWithDriver{.searchPath = ROTCTLD_DRIVER_DIR};

// One message waits at most 1 s to connect and 1 s for the answer; the rest is slack for a
// loaded machine.
constexpr auto kMessageBound = 2s + 1500ms;

void PointAt(const std::string &address) {
    setenv(ROTCTLD_ADDRESS_VARIABLE, address.c_str(), 1);
}

std::string Loopback(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

struct Reading {
    uint16_t result;
    int32_t azimuth = -1000;  // untouched unless the answer is 0
    int32_t elevation = -1000;
};

Reading Read(const Azelgate &az, uint16_t handle, bool converter = false) {
    Reading r{};
    const auto get = converter ? az.getPositionAd : az.getPosition;
    r.result = get(handle, reinterpret_cast<intptr_t>(&r.azimuth),
                   reinterpret_cast<intptr_t>(&r.elevation));
    return r;
}

template <typename Call>
auto Timed(Call call, Clock::duration &elapsed) {
    const auto start = Clock::now();
    auto result = call();
    elapsed = Clock::now() - start;
    return result;
}

// Reads until the position is reached; bounded: gives up after 60 s.
bool ArrivesAt(const Azelgate &az, uint16_t handle, int32_t azimuth, int32_t elevation) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        const Reading r = Read(az, handle);
        EXPECT_EQ(r.result, ROTCTLD_OK);
        if (r.result != ROTCTLD_OK) return false;
        if (r.azimuth == azimuth && r.elevation == elevation) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

#define SKIP_WITHOUT_ROTCTLD() \
    if (!testing::HaveRotctld()) GTEST_SKIP() << "rotctld (Debian libhamlib-utils) is missing"

// ---- The real daemon -----------------------------------------------------------------

TEST(RotctldRealDaemonTest, SetsAPositionAndReadsItBackUntilTheDummyArrives) {
    SKIP_WITHOUT_ROTCTLD();
    RunInFreshProcess(kWithDriver, [](Azelgate &az) {
        ASSERT_EQ(az.getNumDevs(), 1);
        Rotctld daemon(FreeLoopbackPort());
        ASSERT_TRUE(daemon.Start());
        PointAt(Loopback(daemon.port()));
        const uint16_t control = az.Open(AZELGATE_CONTROL);
        const uint16_t reader = az.Open(0);
        ASSERT_NE(control, 0);
        EXPECT_EQ(az.setPosition(control, 120, 45, 0), ROTCTLD_OK);
        EXPECT_TRUE(ArrivesAt(az, reader, 120, 45));
        const Reading converter = Read(az, control, true);
        EXPECT_EQ(converter.result, ROTCTLD_OK);
        EXPECT_EQ(converter.azimuth, 120);
        EXPECT_EQ(converter.elevation, 45);
        EXPECT_EQ(az.close(control), AZELGATE_OK);
        EXPECT_EQ(az.close(reader), AZELGATE_OK);
    });
}

TEST(RotctldRealDaemonTest, CloseStopsTheRotorAndARefusedPositionIsTheDaemonsError) {
    SKIP_WITHOUT_ROTCTLD();
    RunInFreshProcess(kWithDriver, [](Azelgate &az) {
        Rotctld daemon(FreeLoopbackPort());
        ASSERT_TRUE(daemon.Start());
        PointAt(Loopback(daemon.port()));
        const uint16_t control = az.Open(AZELGATE_CONTROL);
        const uint16_t reader = az.Open(0);
        // The dummy's elevation ends at 90: its "RPRT -1" keeps the connection.
        EXPECT_EQ(az.setPosition(control, 120, 95, 0), ROTCTLD_DAEMON_ERROR_BASE + 1);
        EXPECT_EQ(az.setPosition(control, 180, 90, 0), ROTCTLD_OK);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(az.close(control), AZELGATE_OK);  // sends stop
        const Reading stopped = Read(az, reader);
        EXPECT_EQ(stopped.result, ROTCTLD_OK);
        EXPECT_GT(stopped.azimuth, 0);
        EXPECT_LT(stopped.azimuth, 180);
        std::this_thread::sleep_for(1s);  // the dummy moves 6 degrees a second
        const Reading later = Read(az, reader);
        EXPECT_EQ(later.azimuth, stopped.azimuth);
        EXPECT_EQ(later.elevation, stopped.elevation);
    });
}

TEST(RotctldRealDaemonTest, ReachesTheDaemonByName) {
    SKIP_WITHOUT_ROTCTLD();
    RunInFreshProcess(kWithDriver, [](Azelgate &az) {
        Rotctld daemon(FreeLoopbackPort());
        ASSERT_TRUE(daemon.Start());
        PointAt("localhost:" + std::to_string(daemon.port()));
        const uint16_t control = az.Open(AZELGATE_CONTROL);
        EXPECT_EQ(Read(az, control).result, ROTCTLD_OK);
    });
}

TEST(RotctldRealDaemonTest, KilledMidSessionGivesCleanErrorsThenRecoversOnceRestarted) {
    SKIP_WITHOUT_ROTCTLD();
    RunInFreshProcess(kWithDriver, [](Azelgate &az) {
        Rotctld daemon(FreeLoopbackPort());
        ASSERT_TRUE(daemon.Start());
        PointAt(Loopback(daemon.port()));
        const uint16_t control = az.Open(AZELGATE_CONTROL);
        ASSERT_EQ(az.setPosition(control, 10, 10, 0), ROTCTLD_OK);
        ASSERT_EQ(Read(az, control).result, ROTCTLD_OK);

        daemon.Kill();
        for (int i = 0; i < 3; ++i) {
            Clock::duration elapsed{};
            const Reading r = Timed([&] { return Read(az, control); }, elapsed);
            EXPECT_EQ(r.result, ROTCTLD_UNREACHABLE);
            EXPECT_EQ(r.azimuth, -1000) << "written although the read failed";
            EXPECT_LT(elapsed, kMessageBound);
            EXPECT_EQ(Timed([&] { return az.setPosition(control, 20, 20, 0); }, elapsed),
                      ROTCTLD_UNREACHABLE);
            EXPECT_LT(elapsed, kMessageBound);
        }

        ASSERT_TRUE(daemon.Start());  // the same port, a fresh daemon
        EXPECT_EQ(az.setPosition(control, 20, 20, 0), ROTCTLD_OK);
        EXPECT_EQ(Read(az, control).result, ROTCTLD_OK);
    });
}

// ---- No daemon, or no usable setting ---------------------------------------------------

struct UnreachableCase {
    const char *name;
    std::string setting;
    int result;
};

void PrintTo(const UnreachableCase &c, std::ostream *out) {
    *out << c.name;
}

class RotctldUnreachableTest : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(RotctldUnreachableTest, OpenAndEveryRequestAnswerAnErrorWithinTheBound) {
    const UnreachableCase &c = GetParam();
    PointAt(c.setting);
    RunInFreshProcess(kWithDriver, [&c](Azelgate &az) {
        Clock::duration elapsed{};
        uint16_t handle = 0;
        EXPECT_EQ(Timed([&] { return az.open(&handle, 0, 0, 0, AZELGATE_CONTROL); }, elapsed),
                  c.result);
        EXPECT_LT(elapsed, kMessageBound);
        EXPECT_EQ(Timed([&] { return az.setPosition(handle, 1, 1, 0); }, elapsed), c.result);
        EXPECT_LT(elapsed, kMessageBound);
        EXPECT_EQ(Read(az, handle).result, c.result);
        EXPECT_EQ(Read(az, handle, true).result, c.result);
    });
}

// The port is chosen once, before the case's process starts, which inherits the setting.
INSTANTIATE_TEST_SUITE_P(
    Settings, RotctldUnreachableTest,
    ::testing::Values(
        UnreachableCase{"NothingListening", Loopback(FreeLoopbackPort()), ROTCTLD_UNREACHABLE},
        UnreachableCase{"NameWithoutAddress", "no-such-rotor.invalid:4533", ROTCTLD_UNREACHABLE},
        UnreachableCase{"SettingNotHostAndPort", "127.0.0.1:rotor", ROTCTLD_BAD_SETTING},
        UnreachableCase{"IPv6LiteralWithoutBrackets", "::1:4533", ROTCTLD_BAD_SETTING}));

TEST(RotctldUnreachableTest, NullAddressesAreRefusedBeforeAnythingIsSent) {
    RunInFreshProcess(kWithDriver, [](Azelgate &az) {
        PointAt(Loopback(FreeLoopbackPort()));  // would answer ROTCTLD_UNREACHABLE
        uint16_t handle = 0;
        az.open(&handle, 0, 0, 0, 0);
        int32_t value = 7;
        const intptr_t address = reinterpret_cast<intptr_t>(&value);
        for (const auto get : {az.getPosition, az.getPositionAd}) {
            EXPECT_EQ(get(handle, 0, address), ROTCTLD_NULL_VALUE);
            EXPECT_EQ(get(handle, address, 0), ROTCTLD_NULL_VALUE);
            EXPECT_EQ(get(handle, 0, 0), ROTCTLD_NULL_VALUE);
        }
        EXPECT_EQ(value, 7);
    });
}

// ---- Fake daemons ----------------------------------------------------------------------

FakeDaemon::Reply Always(std::string answer) {
    return [answer](const std::string &) { return answer; };
}

const std::string kGoodPosition = "get_pos:\nAzimuth: 119.5\nElevation: -0.5\nRPRT 0\n";

struct FakeCase {
    const char *name;
    FakeDaemon::Reply reply;
    int result;
    bool keepsConnection = false;  // a failure drops it, so the retry connects again
};

void PrintTo(const FakeCase &c, std::ostream *out) {
    *out << c.name;
}

class RotctldFakeDaemonAnswerTest : public ::testing::TestWithParam<FakeCase> {};

TEST_P(RotctldFakeDaemonAnswerTest, GivesItsCodeWithinTheBound) {
    const FakeCase &c = GetParam();
    RunInFreshProcess(kWithDriver, [&c](Azelgate &az) {
        FakeDaemon daemon(c.reply);
        ASSERT_TRUE(daemon.started());
        PointAt(daemon.address());
        const uint16_t handle = az.Open(0);
        for (int attempt = 0; attempt < 2; ++attempt) {
            Clock::duration elapsed{};
            const Reading r = Timed([&] { return Read(az, handle); }, elapsed);
            EXPECT_EQ(r.result, c.result) << "attempt " << attempt;
            EXPECT_LT(elapsed, kMessageBound);
            if (r.result == ROTCTLD_OK) {
                EXPECT_EQ(r.azimuth, 120);  // 119.5 rounded half away from zero
                EXPECT_EQ(r.elevation, -1);
            } else {
                EXPECT_EQ(r.azimuth, -1000) << "written although the read failed";
            }
        }
        EXPECT_EQ(daemon.connections(), c.keepsConnection ? 1 : 2);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RotctldFakeDaemonAnswerTest,
    ::testing::Values(
        FakeCase{"Good", Always(kGoodPosition), ROTCTLD_OK, true},
        FakeCase{"DaemonError", Always("get_pos:\nRPRT -8\n"), ROTCTLD_DAEMON_ERROR_BASE + 8, true},
        FakeCase{"NeverAnswers", [](const std::string &) { return std::optional<std::string>(); },
                 ROTCTLD_NO_ANSWER},
        FakeCase{"HangsUp", Always(FakeDaemon::kHangUp), ROTCTLD_DISCONNECTED},
        FakeCase{"GarbageBytes", Always("\x01\xfe\x7f\x1b[31m\n"), ROTCTLD_BAD_ANSWER},
        FakeCase{"GarbageText", Always("hello there\n"), ROTCTLD_BAD_ANSWER},
        FakeCase{"LongLineWithoutEnd", Always(std::string(5000, 'x')), ROTCTLD_LINE_TOO_LONG},
        FakeCase{"LongLine", Always(std::string(300, 'x') + "\n"), ROTCTLD_LINE_TOO_LONG},
        FakeCase{"HalfALine", Always("get_pos:\nAzimuth: 12"), ROTCTLD_PARTIAL_ANSWER},
        FakeCase{"HalfAnAnswer", Always("get_pos:\nAzimuth: 12.0\n"), ROTCTLD_PARTIAL_ANSWER},
        FakeCase{"EndlessLines", Always("get_pos:\n" + std::string(2000, '\n')),
                 ROTCTLD_BAD_ANSWER},
        FakeCase{"AnotherCommandsAnswer", Always("stop:\nRPRT 0\n"), ROTCTLD_BAD_ANSWER},
        FakeCase{"ValueOutOfRange", Always("get_pos:\nAzimuth: 1e300\nElevation: 0\nRPRT 0\n"),
                 ROTCTLD_BAD_ANSWER, true},
        // The surplus line sets the stream out of step: the next command connects afresh.
        FakeCase{"AnswerAndMore", Always(kGoodPosition + "RPRT 0\n"), ROTCTLD_OK}));

TEST(RotctldFakeDaemonTest, ReachesAnIPv6Literal) {
    RunInFreshProcess(kWithDriver, [](Azelgate &az) {
        FakeDaemon daemon(Always(kGoodPosition), "::1");
        if (!daemon.started()) GTEST_SKIP() << "no IPv6 loopback here";
        PointAt(daemon.address());
        EXPECT_EQ(Read(az, az.Open(0)).result, ROTCTLD_OK);
    });
}

TEST(RotctldFakeDaemonTest, OpenKeepsALiveConnectionAndCloseSendsStop) {
    RunInFreshProcess(kWithDriver, [](Azelgate &az) {
        std::vector<std::string> received;
        FakeDaemon daemon([&received](const std::string &line) -> std::optional<std::string> {
            received.push_back(line);
            if (line == "+S") return "stop:\nRPRT 0\n";
            return "set_pos: 120 45\nRPRT 0\n";
        });
        PointAt(daemon.address());
        const uint16_t reader = az.Open(0);
        EXPECT_EQ(Read(az, reader).result, ROTCTLD_BAD_ANSWER);  // set's answer to a get
        const uint16_t control = az.Open(AZELGATE_CONTROL);      // message 2: connects
        EXPECT_EQ(az.setPosition(control, 120, 45, 0), ROTCTLD_OK);
        EXPECT_EQ(az.close(control), AZELGATE_OK);
        az.close(reader);
        EXPECT_EQ(daemon.connections(), 2);
        EXPECT_EQ(received, (std::vector<std::string>{"+p", "+P 120 45", "+S"}));
    });
}

// ---- Called directly ---------------------------------------------------------------------

TEST(RotctldDirectCallTest, RefusesWhatAzelgateNeverSends) {
    void *driver = dlopen(ROTCTLD_DRIVER_DIR "/" ROTOR_DRIVER_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(driver, nullptr) << dlerror();
    const auto entry = reinterpret_cast<RotorMessageFunction *>(dlsym(driver, ROTOR_DRIVER_ENTRY));
    ASSERT_NE(entry, nullptr);
    struct Case {
        uint16_t message;
        intptr_t param1, param2;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {ROTOR_MSG_SET_POSITION, 361, 0, ROTCTLD_BAD_POSITION},
        {ROTOR_MSG_SET_POSITION, -1, 0, ROTCTLD_BAD_POSITION},
        {ROTOR_MSG_SET_POSITION, 0, 181, ROTCTLD_BAD_POSITION},
        {ROTOR_MSG_SET_POSITION, 0, -1, ROTCTLD_BAD_POSITION},
        {0, 0, 0, ROTCTLD_UNKNOWN_MESSAGE},
        {1, 0, 0, ROTCTLD_UNKNOWN_MESSAGE},
        {7, 0, 0, ROTCTLD_UNKNOWN_MESSAGE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(entry(ROTOR_DEVICE, c.message, c.param1, c.param2), c.result)
            << c.message << " " << c.param1 << " " << c.param2;
    }
    dlclose(driver);
}

}  // namespace
}  // namespace rotctld
