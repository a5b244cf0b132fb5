// Each rotator adapter against its simulated device: targets arrive no faster than the
// motors slew and never outside the limits; refusals move nothing; stop() and cancel() leave
// the direction lines off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devices/simulated_station.h"
#include "rotator.h"
#include "station/device_texts.h"

namespace gstation {
namespace {

constexpr UnixTime kStart = 1516500000.0;  // 2018-01-21
constexpr double kSpeed = 200.0;           // simulated seconds per wall second
constexpr double kAzimuthRate = 6.0;       // deg per simulated second
constexpr double kElevationRate = 3.0;

SimulationSettings settings() {
    SimulationSettings s;
    s.azimuthRate = kAzimuthRate;
    s.elevationRate = kElevationRate;
    return s;
}

RotatorConfig parsed(const char *text) {
    std::string why;
    const auto config = parseRotatorOption(text, why);
    EXPECT_TRUE(config) << why;
    return config.value_or(RotatorConfig{});
}

// A simulated station with one rotator opened on it.
struct RotatorBench {
    explicit RotatorBench(const char *option, double speed = kSpeed) : clock(kStart, speed) {
        std::string why;
        station = SimulatedStation::create(clock, parsed(option), std::nullopt, why, settings());
        if (!station) {
            ADD_FAILURE() << why;
            return;
        }
        device = openRotator(*station->rotatorConfig(), why);
        if (!device) ADD_FAILURE() << why;
    }
    ~RotatorBench() {
        device.reset();  // before the station takes its hook away
        station.reset();
    }
    SimulatedClock clock;
    std::unique_ptr<SimulatedStation> station;
    std::unique_ptr<RotatorDevice> device;
};

void expectWithin(const Pointing &p, const RotatorLimits &limits) {
    EXPECT_TRUE(p.azimuth >= limits.minAzimuth - 1e-9 && p.azimuth <= limits.maxAzimuth + 1e-9)
        << p.azimuth;
    EXPECT_TRUE(p.elevation >= limits.minElevation - 1e-9 &&
                p.elevation <= limits.maxElevation + 1e-9)
        << p.elevation;
}

// The time the slower axis needs for a move, at the simulated rates.
double slewSeconds(const Pointing &from, const Pointing &to) {
    return std::max(std::fabs(to.azimuth - from.azimuth) / kAzimuthRate,
                    std::fabs(to.elevation - from.elevation) / kElevationRate);
}

// Whether `x` lies between `a` and `b`, either way round.
bool between(double x, double a, double b) {
    return x >= std::min(a, b) - 1e-9 && x <= std::max(a, b) + 1e-9;
}

// A/D: point() drives the motors until they arrive, so the antenna is at the target on
// return, and the move took at least the slew time (less one count each way). A motor runs
// on for a moment after its line goes off (less than a count at these rates), and how much
// of that shows depends on when the next port access comes, which is up to the scheduler:
// the antenna may end one count past the target's count (besides half a count of rounding),
// and it may move on by that count while the read-back reads it.
TEST(AdRotator, TargetsArriveAtTheSlewRateWithinTheLimits) {
    RotatorBench bench("ad:0x300,az=10:245,el=5:250");
    ASSERT_TRUE(bench.device);
    const RotatorLimits limits = bench.device->limits();
    const double count = bench.device->resolution();
    // Both end stops and both ends of the elevation among them.
    const Pointing track[] = {{200, 5},  {245.5, 30}, {359, 62.2}, {361, 60},
                              {470, 12}, {540, 90},   {530, 0},    {180, 0}};
    Pointing at = *bench.station->antenna();
    for (const Pointing &target : track) {
        SCOPED_TRACE(testing::Message() << target.azimuth << "/" << target.elevation);
        const UnixTime before = bench.clock.now();
        ASSERT_TRUE(bench.device->point(target)) << "point";
        const double took = bench.clock.now() - before;
        const Pointing now = *bench.station->antenna();
        EXPECT_NEAR(now.azimuth, target.azimuth, 1.5 * count + 1e-9);
        EXPECT_NEAR(now.elevation, target.elevation, 1.5 * count + 1e-9);
        expectWithin(now, limits);
        EXPECT_GE(took, slewSeconds(at, now) - 2 * count / kElevationRate);
        const std::optional<Pointing> read = bench.device->readBack();
        ASSERT_TRUE(read);
        const Pointing after = *bench.station->antenna();
        // The read-back is the antenna as it was during the read.
        EXPECT_TRUE(between(read->azimuth, now.azimuth, after.azimuth))
            << read->azimuth << " read, " << now.azimuth << " and " << after.azimuth;
        EXPECT_TRUE(between(read->elevation, now.elevation, after.elevation))
            << read->elevation << " read, " << now.elevation << " and " << after.elevation;
        EXPECT_NEAR(after.azimuth, now.azimuth, count + 1e-9);  // one count at most
        EXPECT_NEAR(after.elevation, now.elevation, count + 1e-9);
        expectWithin(after, limits);
        EXPECT_EQ(bench.station->controlPortValue() & 0x0F, 0);  // no direction line left on
        at = after;
    }
}

TEST(AdRotator, AnOverlapCalibrationReachesPastTheTurn) {
    RotatorBench bench("ad:az=0:255,turn=450");
    ASSERT_TRUE(bench.device);
    EXPECT_EQ(bench.device->limits().maxAzimuth, 630);
    // 600 is compass 240 the long way round: beyond the counts of one turn. Within a count
    // and a half: rounding and the coast, as above.
    const double arrival = 1.5 * bench.device->resolution() + 1e-9;
    ASSERT_TRUE(bench.device->point({600, 10}));
    EXPECT_NEAR(bench.station->antenna()->azimuth, 600, arrival);
    ASSERT_TRUE(bench.device->point({185, 0}));
    EXPECT_NEAR(bench.station->antenna()->azimuth, 185, arrival);
}

struct RefusalCase {
    const char *option;
    Pointing target;
};

TEST(RotatorAdapters, TargetsOutsideTheLimitsAreRefusedAndMoveNothing) {
    const RefusalCase cases[] = {
        {"ad", {179, 10}},
        {"ad", {300, 91}},
        {"ad,ellimits=0:80", {300, 85}},
        {"fodtrack:0x378", {545, 10}},
        {"fodtrack:0x378", {300, -1}},
        {"if100:0x378", {300, 179.5}},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.option);
        RotatorBench bench(c.option);
        ASSERT_TRUE(bench.device);
        const Pointing before = *bench.station->antenna();
        const DeviceResult r = bench.device->point(c.target);
        EXPECT_EQ(r.status, DeviceResult::Status::OutOfLimits) << r.message;
        bench.clock.sleepUntil(bench.clock.now() + 5);
        EXPECT_EQ(bench.station->antenna()->azimuth, before.azimuth);
        EXPECT_EQ(bench.station->antenna()->elevation, before.elevation);
    }
}

TEST(AdRotator, StopPutsDirectionByteZeroOnTheControlPort) {
    RotatorBench bench("ad:0x300");
    ASSERT_TRUE(bench.device);
    // An azimuth read-out leaves 64 on the control port.
    RotatorControl probe{};
    probe.ControlPort = 0x300;
    probe.DataPort = 0x301;
    REQUESTAZIMUTHAD(&probe);
    ASSERT_EQ(bench.station->controlPortValue(), 64);
    ASSERT_TRUE(bench.device->stop());
    EXPECT_EQ(bench.station->controlPortValue(), 0);
    REQUESTAZIMUTHAD(&probe);
    bench.device.reset();  // closing stops the motors as well
    EXPECT_EQ(bench.station->controlPortValue(), 0);
}

TEST(AdRotator, CancelEndsALongMoveWithTheMotorsOff) {
    RotatorBench bench("ad", 20);  // slow enough to look in during the move
    ASSERT_TRUE(bench.device);
    ASSERT_TRUE(bench.device->point({200, 0}));
    DeviceResult result;
    std::thread mover([&] { result = bench.device->point({530, 80}); });
    // Cancel once the antenna is on its way (bounded: the whole move takes 55 s simulated).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (bench.station->antenna()->azimuth < 230 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bench.device->cancel();
    mover.join();
    EXPECT_EQ(result.status, DeviceResult::Status::Cancelled) << result.message;
    EXPECT_EQ(bench.station->controlPortValue(), 0);
    const Pointing stopped = *bench.station->antenna();
    EXPECT_LT(stopped.azimuth, 480);  // short of the target (530)
    bench.clock.sleepUntil(bench.clock.now() + 10);
    EXPECT_EQ(bench.station->antenna()->azimuth, stopped.azimuth);  // and it stays there
    EXPECT_EQ(bench.device->point({300, 0}).status, DeviceResult::Status::Cancelled);
    bench.device->clearCancel();
    EXPECT_TRUE(bench.device->point({300, 0}));
}

// A seized rotator is a failure with CHECKTRACK's reason, within its stall bound, and the
// motors are off afterwards; freed, it moves again.
TEST(AdRotator, ASeizedRotatorFailsWithinTheStallBound) {
    RotatorBench bench("ad");
    ASSERT_TRUE(bench.device);
    bench.station->setRotatorStuck(true);
    const auto before = std::chrono::steady_clock::now();
    const DeviceResult r = bench.device->point({300, 20});
    EXPECT_EQ(r.status, DeviceResult::Status::Failed);
    EXPECT_NE(r.message.find("stalled"), std::string::npos) << r.message;
    EXPECT_LT(std::chrono::steady_clock::now() - before,
              std::chrono::seconds(ROTATOR_TRACK_STALL_SECONDS * 4));
    EXPECT_EQ(bench.station->controlPortValue(), 0);
    bench.station->setRotatorStuck(false);
    EXPECT_TRUE(bench.device->point({300, 20}));
}

// FODTRACK and IF100: the controller decodes the command into the angles sent (to its
// resolution) and drives the antenna there itself, at the slew rate.
TEST(ParallelRotators, TheControllerGetsTheAnglesAndSlewsToThem) {
    for (const char *option : {"fodtrack:0x378", "if100:0x278"}) {
        SCOPED_TRACE(option);
        RotatorBench bench(option);
        ASSERT_TRUE(bench.device);
        EXPECT_FALSE(bench.device->canReadBack());
        EXPECT_FALSE(bench.device->readBack());
        const double resolution = bench.device->resolution();
        const Pointing start = *bench.station->antenna();
        const Pointing target{471.3, 37.6};
        const UnixTime sent = bench.clock.now();
        ASSERT_TRUE(bench.device->point(target));
        // Part way: no faster than the rates allow.
        bench.clock.sleepUntil(sent + 5);
        const Pointing partWay = *bench.station->antenna();
        const double elapsed = bench.clock.now() - sent;
        EXPECT_LE(std::fabs(partWay.azimuth - start.azimuth), kAzimuthRate * elapsed + 1e-9);
        EXPECT_LE(std::fabs(partWay.elevation - start.elevation), kElevationRate * elapsed + 1e-9);
        bench.clock.sleepUntil(sent + slewSeconds(start, target) + 2);
        const Pointing arrived = *bench.station->antenna();
        EXPECT_NEAR(arrived.azimuth, target.azimuth, resolution);
        EXPECT_NEAR(arrived.elevation, target.elevation, resolution);
        expectWithin(arrived, bench.device->limits());
        EXPECT_EQ(bench.device->stop().status, DeviceResult::Status::NotAvailable);
    }
}

TEST(ParallelRotators, AnglesAcrossTheRangeDecodeToWhatWasSent) {
    const Pointing targets[] = {{180, 0}, {180.8, 0.4}, {359.6, 90}, {360, 45}, {539, 179}};
    for (const char *option : {"fodtrack:0x378", "if100:0x378"}) {
        RotatorBench bench(option);
        ASSERT_TRUE(bench.device);
        for (const Pointing &target : targets) {
            SCOPED_TRACE(testing::Message() << option << " " << target.azimuth);
            const Pointing from = *bench.station->antenna();
            ASSERT_TRUE(bench.device->point(target));
            bench.clock.sleepUntil(bench.clock.now() + slewSeconds(from, target) + 2);
            const Pointing at = *bench.station->antenna();
            EXPECT_NEAR(at.azimuth, target.azimuth, bench.device->resolution());
            EXPECT_NEAR(at.elevation, target.elevation, bench.device->resolution());
        }
    }
}

TEST(ParallelRotators, If100ControlLineIsOnWhileOpen) {
    RotatorBench bench("if100:0x378");
    ASSERT_TRUE(bench.device);
    EXPECT_EQ(bench.station->controlPortValue(), 1);
    bench.device.reset();
    EXPECT_EQ(bench.station->controlPortValue(), 0);
}

// The rotor kind needs the example driver on LD_LIBRARY_PATH (the test's environment).
TEST(RotorGateway, PositionsGoToTheDriverInWholeDegreesAndReadBack) {
    RotatorBench bench("rotor");
    ASSERT_TRUE(bench.device);
    ASSERT_TRUE(bench.device->point({123.4, 45.6}));
    const std::optional<Pointing> read = bench.device->readBack();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->azimuth, 123);
    EXPECT_EQ(read->elevation, 46);
    ASSERT_TRUE(bench.device->point({359.7, 179.6}));  // flipped, next to the stops
    EXPECT_EQ(bench.station->antenna()->azimuth, 360);
    EXPECT_EQ(bench.station->antenna()->elevation, 180);
    EXPECT_EQ(bench.device->point({360.6, 10}).status, DeviceResult::Status::OutOfLimits);
    ASSERT_TRUE(bench.device->stop());  // holds where it is
    EXPECT_EQ(bench.station->antenna()->azimuth, 360);
}

TEST(RotorGateway, OneHolderOfControlAtATime) {
    RotatorBench bench("rotor");
    ASSERT_TRUE(bench.device);
    std::string why;
    EXPECT_EQ(openRotator(*bench.station->rotatorConfig(), why), nullptr);
    EXPECT_NE(why.find("holds control"), std::string::npos) << why;
    bench.device.reset();
    EXPECT_NE(openRotator(*bench.station->rotatorConfig(), why), nullptr) << why;
}

// An installed program binds the copy of the example driver in its own tree; a program
// without one beside it (the build tree's, a tree missing the driver) the build tree's.
TEST(ExampleRotorDriver, FolderFollowsTheProgramsPlace) {
    namespace fs = std::filesystem;
    const fs::path tree = fs::path(::testing::TempDir()) / ("gs tree " + std::to_string(getpid()));
    fs::remove_all(tree);
    const fs::path program = tree / "bin/gstation";
    const fs::path folder = (tree / "bin" / GS_INSTALLED_DRIVER_DIR).lexically_normal();
    fs::create_directories(folder);
    fs::create_directories(tree / "bin");
    const std::string buildFolder = exampleRotorDriverFolder(fs::path{});
    EXPECT_TRUE(fs::is_regular_file(fs::path(buildFolder) / "libRotor.so")) << buildFolder;
    EXPECT_EQ(exampleRotorDriverFolder(program), buildFolder);  // the folder without a driver
    std::ofstream(folder / "libRotor.so") << "stand-in";
    EXPECT_EQ(exampleRotorDriverFolder(program), folder.string());
    EXPECT_EQ(exampleRotorDriverFolder(tree / "elsewhere/deeper/gstation"), buildFolder);
    fs::remove_all(tree);
}

// A driver the loader found in a folder of LD_LIBRARY_PATH is the user's choice; the loader's
// system folders are not on it. Folders compare as files: a trailing slash, a "..", a link.
TEST(ExampleRotorDriver, FolderOnLibraryPath) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(::testing::TempDir()) / ("gs path " + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "driver");
    fs::create_directories(base / "other");
    fs::create_symlink(base / "driver", base / "link");
    const std::string driver = (base / "driver").string();
    const std::string other = (base / "other").string();
    const struct {
        std::string path;
        bool on;
    } cases[] = {
        {driver, true},
        {other + ":" + driver, true},
        {other + ";" + driver + "/", true},
        {(base / "other/../driver").string(), true},
        {(base / "link").string(), true},
        {"", false},
        {other, false},
        {"::" + other + ":", false},  // empty elements are never taken for the folder
        {driver + "x", false},
        {(base / "missing").string(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(folderOnLibraryPath(base / "driver", c.path), c.on) << c.path;
    fs::remove_all(base);
}

// An A/D interface with nothing behind it reads every converter at its extreme: that is no
// rotator answering, never a rotator at 540/90.
TEST(AdRotator, AnEmptyBusIsNoRotatorAnsweringNotAPosition) {
    SimulatedClock clock(kStart, kSpeed);
    std::string why;
    auto station = SimulatedStation::create(clock, parsed("ad"), std::nullopt, why, settings());
    ASSERT_TRUE(station) << why;
    const RotatorConfig config = *station->rotatorConfig();
    station.reset();  // leaves the empty bus behind the port hook
    auto device = openRotator(config, why);
    ASSERT_TRUE(device) << why;
    EXPECT_FALSE(device->readBack().has_value());
    EXPECT_NE(device->readBackProblem().find("no rotator answers"), std::string::npos);
    const DeviceResult r = device->point({200.0, 10.0});
    EXPECT_EQ(r.status, DeviceResult::Status::NotAnswering);
    EXPECT_NE(r.message.find("no rotator answers"), std::string::npos) << r.message;
}

}  // namespace
}  // namespace gstation
