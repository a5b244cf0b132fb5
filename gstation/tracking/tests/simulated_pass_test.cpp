// Whole passes on the simulated station: each rotator kind behind its real adapter and the
// simulated hardware, both transceiver families on their emulators, time running faster than
// the wall. What the simulated devices end up doing is checked, not what the loop meant.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "devices/simulated_station.h"
#include "devices/stop_on_signals.h"
#include "elements/catalogue.h"
#include "station/device_texts.h"
#include "tracking/doppler.h"
#include "tracking/tracker.h"

namespace gstation {
namespace {

namespace fs = std::filesystem;

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC
constexpr double kDownlink = 145.9e6, kUplink = 435.3e6;
constexpr double kSpeed = 100.0;  // a ten-minute pass in a few seconds, steps of about 1 s
constexpr SimulationSettings kSlew{6.0, 3.0, std::nullopt};

ElementSet builtin(const std::string &name) {
    return selectSatellites(builtinCatalogue().sets, {name}).front();
}

bool crossesNorth(const ElementSet &set, const Pass &p) {
    std::vector<SkyPoint> track = passTrack(set, kStation, p, 5.0);
    for (std::size_t i = 1; i < track.size(); ++i)
        if (std::abs(track[i].azimuth - track[i - 1].azimuth) > 180.0) return true;
    return false;
}

// The shortest pass of the day above 5 degrees (a short test), crossing north or not.
std::pair<ElementSet, Pass> shortPass(bool north) {
    std::optional<std::pair<ElementSet, Pass>> best;
    for (const char *name : {"NOAA 15", "NOAA 18", "NOAA 19", "METEOR-M 2", "AO-91", "ISS"}) {
        ElementSet set = builtin(name);
        for (const Pass &p : findSatellitePasses(set, 0, kStation, kFrom, kFrom + 86400).passes) {
            if (p.maxElevation < 5 || crossesNorth(set, p) != north) continue;
            if (!best || p.duration() < best->second.duration()) best = {set, p};
        }
    }
    return *best;
}

// What the simulated devices do at every step, seen from outside the loop.
struct Watcher : TrackObserver {
    SimulatedStation *station = nullptr;
    const Clock *clock = nullptr;
    struct Sample {
        TrackStatus status;
        std::optional<Pointing> antenna;
        std::optional<double> downlink, uplink;  // what the emulator holds
        // The simulated time just before and just after the antenna was read: a loaded
        // machine reads it a while after the step's instant.
        UnixTime readFrom = 0.0, readUntil = 0.0;
    };
    std::vector<Sample> samples;
    std::vector<PassReport> plans;
    std::atomic<int> steps{0};
    void onStep(const TrackStatus &s) override {
        const UnixTime from = clock->now();
        std::optional<Pointing> antenna = station->antenna();
        const UnixTime until = clock->now();
        samples.push_back({s, antenna, station->transceiverFrequency(Vfo::Downlink),
                           station->transceiverFrequency(Vfo::Uplink), from, until});
        ++steps;
    }
    void onPassPlanned(const PassReport &p, int) override { plans.push_back(p); }
};

// The simulated station with either device or both (family 0: no transceiver).
struct Simulated {
    Simulated(const std::optional<RotatorConfig> &rotatorConfig, int family, UnixTime start,
              double speed = kSpeed, bool paced = false)
        : clock(start, speed, paced) {
        std::optional<RigConfig> rigConfig;
        if (family) {
            rigConfig.emplace();
            rigConfig->family = static_cast<std::int16_t>(family);
        }
        std::string why;
        station = SimulatedStation::create(clock, rotatorConfig, rigConfig, why, kSlew);
        if (!station) ADD_FAILURE() << why;
        if (!station) return;
        if (rotatorConfig) rotator = openRotator(*station->rotatorConfig(), why);
        if (rotatorConfig && !rotator) ADD_FAILURE() << why;
        if (family) transceiver = openTransceiver(*station->rigConfig(), why);
        if (family && !transceiver) ADD_FAILURE() << why;
        watcher.station = station.get();
        watcher.clock = &clock;
        wanted = (rotatorConfig ? 1 : 0) + (family ? 1 : 0);
    }
    ~Simulated() {
        transceiver.reset();
        rotator.reset();
    }
    bool ready() const { return station && (rotator ? 1 : 0) + (transceiver ? 1 : 0) == wanted; }
    int wanted = 0;

    SimulatedClock clock;
    std::unique_ptr<SimulatedStation> station;
    std::unique_ptr<RotatorDevice> rotator;
    std::unique_ptr<Transceiver> transceiver;
    Watcher watcher;
};

TrackSettings dopplerSettings() {
    TrackSettings s;
    s.downlink = kDownlink;
    s.uplink = kUplink;
    s.mode = Mode::Fm;
    return s;
}

double rangeRateAt(const ElementSet &set, UnixTime t) {
    TrackedSatellite sat(set, kStation);
    return sat.at(t).RangeRate;
}

// The emulator's values are those the loop sent, each within 1 Hz of the formula for the
// instant of the step that sent it, and each change is larger than the step.
void checkFrequencies(const ElementSet &set, const std::vector<Watcher::Sample> &samples,
                      bool downlink) {
    std::optional<double> previous;
    int changes = 0;
    for (const Watcher::Sample &w : samples) {
        if (w.status.phase != TrackPhase::Tracking) continue;
        std::optional<double> sent = downlink ? w.status.downlinkSent : w.status.uplinkSent;
        std::optional<double> held = downlink ? w.downlink : w.uplink;
        ASSERT_TRUE(sent && held);
        if (previous && *sent == *previous) continue;
        // A new frequency was sent in this step: for this step's instant.
        double rdot = rangeRateAt(set, w.status.time);
        double want =
            downlink ? receivedDownlink(kDownlink, rdot) : transmittedUplink(kUplink, rdot);
        EXPECT_NEAR(*sent, want, 1.0) << formatUtc(w.status.time);
        EXPECT_NEAR(*held, *sent, 1.0) << "the emulator holds another frequency";
        if (previous) {
            EXPECT_GT(std::abs(*sent - *previous), 10.0);
        }
        previous = sent;
        ++changes;
    }
    EXPECT_GE(changes, 3);
}

// The antenna never moves faster than its motors, never leaves the limits, and points at
// the satellite: within a few degrees plus however far the satellite moved since the step
// before (a step of a loaded machine spans more simulated time).
void checkAntenna(const RotatorDevice &rotator, const std::vector<Watcher::Sample> &samples,
                  double margin) {
    const RotatorLimits limits = rotator.limits();
    const Watcher::Sample *before = nullptr;
    int close = 0, tracking = 0;
    for (const Watcher::Sample &w : samples) {
        ASSERT_TRUE(w.antenna.has_value());
        EXPECT_GE(w.antenna->azimuth, limits.minAzimuth - margin);
        EXPECT_LE(w.antenna->azimuth, limits.maxAzimuth + margin);
        EXPECT_GE(w.antenna->elevation, limits.minElevation - margin);
        EXPECT_LE(w.antenna->elevation, limits.maxElevation + margin);
        if (w.status.target) {
            EXPECT_TRUE(limits.contains(*w.status.target));
        }
        double moved = 0.0;
        if (before) {
            // The longest the antenna can have moved between the two readings.
            double dt = w.readUntil - before->readFrom;
            EXPECT_LE(std::abs(w.antenna->azimuth - before->antenna->azimuth),
                      kSlew.azimuthRate * dt + margin);
            EXPECT_LE(std::abs(w.antenna->elevation - before->antenna->elevation),
                      kSlew.elevationRate * dt + margin);
            moved = angleBetween({before->status.azimuth, before->status.elevation},
                                 {w.status.azimuth, w.status.elevation});
        }
        before = &w;
        if (w.status.phase != TrackPhase::Tracking) continue;
        ++tracking;
        double error = angleBetween(*w.antenna, {w.status.azimuth, w.status.elevation});
        if (error < 2.0 + margin + moved) ++close;
    }
    ASSERT_GT(tracking, 10) << "too few steps to tell";
    EXPECT_GE(close, tracking * 9 / 10) << close << " of " << tracking << " steps on target";
}

struct KindCase {
    const char *option;
    bool north;     // a pass across north
    PlanRule rule;  // the plan it gets
    double margin;  // the kind's resolution, deg
};

class SimulatedPass : public ::testing::TestWithParam<KindCase> {};

TEST_P(SimulatedPass, TheRotatorFollowsThePassWithinItsSlewAndLimits) {
    const KindCase &c = GetParam();
    auto [set, pass] = shortPass(c.north);
    std::string why;
    std::optional<RotatorConfig> config = parseRotatorOption(c.option, why);
    ASSERT_TRUE(config) << why;
    Simulated sim(config, 0, pass.aos - 40.0);
    ASSERT_TRUE(sim.ready());
    Tracker tracker(set, kStation, TrackSettings{}, sim.clock, sim.rotator.get(), nullptr);
    tracker.addObserver(&sim.watcher);
    std::atomic<bool> stop{false};
    const TrackSummary &summary = tracker.run(stop);

    ASSERT_EQ(summary.passes.size(), 1u);
    EXPECT_TRUE(summary.passes[0].complete);
    EXPECT_TRUE(summary.passes[0].errors.empty());
    ASSERT_EQ(sim.watcher.plans.size(), 1u);
    EXPECT_EQ(sim.watcher.plans[0].plan.rule, c.rule) << sim.watcher.plans[0].plan.explanation;
    checkAntenna(*sim.rotator, sim.watcher.samples, c.margin);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimulatedPass,
                         ::testing::Values(KindCase{"ad", false, PlanRule::Direct, 1.5},
                                           KindCase{"fodtrack:0x378", false, PlanRule::Direct, 1.5},
                                           KindCase{"if100:0x278", true, PlanRule::Direct, 1.0},
                                           KindCase{"rotor", true, PlanRule::Flipped, 1.0}),
                         [](const auto &param) {
                             std::string name = param.param.option;
                             return name.substr(0, name.find(':'));
                         });

// With the paced clock of `track --simulate`, every step happens at its own simulated
// instant whatever the speed: one step per interval, none late, and the read-back is where
// the simulated antenna is at that instant.
class PacedSimulation : public ::testing::TestWithParam<double> {};

TEST_P(PacedSimulation, EveryStepIsAtItsOwnInstantAndNoneIsLate) {
    const double speed = GetParam();
    auto [set, pass] = shortPass(false);
    // A few steps at real time, more where the time runs faster.
    const double seconds = speed < 10 ? 6.0 : 20.0;
    std::string why;
    std::optional<RotatorConfig> config = parseRotatorOption("rotor", why);
    ASSERT_TRUE(config) << why;
    Simulated sim(config, 4, pass.tca - seconds / 2, speed, true);
    ASSERT_TRUE(sim.ready());
    TrackSettings settings = dopplerSettings();
    settings.until = pass.tca + seconds / 2;
    Tracker tracker(set, kStation, settings, sim.clock, sim.rotator.get(), sim.transceiver.get());
    tracker.addObserver(&sim.watcher);
    std::atomic<bool> stop{false};
    const TrackSummary &summary = tracker.run(stop);
    EXPECT_EQ(summary.lateSteps, 0);
    const auto &samples = sim.watcher.samples;
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(seconds)) << summary.endReason;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TrackStatus &s = samples[i].status;
        EXPECT_FALSE(s.late);
        EXPECT_DOUBLE_EQ(s.time, pass.tca - seconds / 2 + static_cast<double>(i));
        EXPECT_EQ(s.phase, TrackPhase::Tracking);
        // The time stood while the observer read the antenna: it is the read-back.
        EXPECT_EQ(samples[i].readFrom, samples[i].readUntil);
        ASSERT_TRUE(s.readBack && samples[i].antenna);
        EXPECT_NEAR(s.readBack->azimuth, samples[i].antenna->azimuth, 1.0);
        EXPECT_NEAR(s.readBack->elevation, samples[i].antenna->elevation, 1.0);
    }
    EXPECT_TRUE(summary.passes.at(0).errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Speeds, PacedSimulation, ::testing::Values(1.0, 36.0, 1000.0),
                         [](const auto &param) {
                             return "speed" + std::to_string(static_cast<int>(param.param));
                         });

class SimulatedTransceiver : public ::testing::TestWithParam<int> {};

TEST_P(SimulatedTransceiver, ReceivesTheDopplerCorrectedFrequenciesOfEachStep) {
    auto [set, pass] = shortPass(false);
    // Two minutes round TCA, where the shift moves fastest: each exchange of the families
    // takes a good part of a second of wall time, and a dozen changes tell enough.
    Simulated sim(std::nullopt, GetParam(), pass.tca - 60.0, kSpeed / 4);
    ASSERT_TRUE(sim.ready());
    TrackSettings settings = dopplerSettings();
    settings.until = pass.tca + 60.0;
    Tracker tracker(set, kStation, settings, sim.clock, nullptr, sim.transceiver.get());
    tracker.addObserver(&sim.watcher);
    std::atomic<bool> stop{false};
    const TrackSummary &summary = tracker.run(stop);
    ASSERT_EQ(summary.passes.size(), 1u);
    EXPECT_TRUE(summary.passes[0].errors.empty());
    checkFrequencies(set, sim.watcher.samples, true);
    checkFrequencies(set, sim.watcher.samples, false);
}

INSTANTIATE_TEST_SUITE_P(Families, SimulatedTransceiver, ::testing::Values(1, 4),
                         [](const auto &param) {
                             return std::string(param.param == 1 ? "framed" : "ascii");
                         });

// Descriptors of this process open on a file.
int openDescriptors(const std::string &path) {
    int count = 0;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link;
        if (fs::read_symlink(entry.path(), link) == fs::path(path)) ++count;
    }
    return count;
}

TEST(SimulatedPassEnds, OnSigintWithTheMotorsStoppedAndThePortClosed) {
    auto [set, pass] = shortPass(false);
    Simulated sim(RotatorConfig{}, 4, pass.aos - 10.0, 30.0);
    ASSERT_TRUE(sim.ready());
    const std::string pty = fs::canonical(sim.station->rigConfig()->devicePath).string();
    EXPECT_EQ(openDescriptors(pty), 2);  // the emulator's own hold and the transceiver's

    Tracker tracker(set, kStation, dopplerSettings(), sim.clock, sim.rotator.get(),
                    sim.transceiver.get());
    tracker.addObserver(&sim.watcher);
    std::thread interrupter([&] {
        // Mid-pass: a few steps after AOS, while the motors are being driven.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline &&
               !(sim.watcher.steps.load() > 0 && sim.clock.now() > pass.aos + 60))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(getpid(), SIGINT);
    });
    TrackSummary summary;
    {
        StopOnSignals stop(sim.clock, sim.rotator.get());
        summary = tracker.run(StopOnSignals::requested());
    }
    interrupter.join();
    EXPECT_EQ(summary.endReason, "interrupted");
    EXPECT_LT(sim.clock.now(), pass.los);
    EXPECT_TRUE(summary.passes.at(0).tracked);
    EXPECT_EQ(sim.station->controlPortValue(), 0) << "the direction byte after the stop";
    sim.transceiver.reset();
    EXPECT_EQ(openDescriptors(pty), 1) << "the transceiver's port is still open";
}

// A transceiver that fails for two minutes of the pass: silent, busy ("?;" to everything) or
// only echoing. A silent one costs a read bound a step, so that pass runs slower.
struct TransceiverFault {
    const char *name;
    std::optional<SimulatedStation::Answering> answering;  // none: silent
    double speed;
};
void PrintTo(const TransceiverFault &f, std::ostream *out) {
    *out << f.name;
}

class SimulatedPassFault : public ::testing::TestWithParam<TransceiverFault> {};

// The failure is reported, the rotator goes on, no frequency counts as sent that the
// transceiver does not hold, and once it answers again the emulator is brought back onto the
// formula.
TEST_P(SimulatedPassFault, IsReportedAndRecoversWhileTheRotatorGoesOn) {
    const TransceiverFault fault = GetParam();
    auto [set, pass] = shortPass(false);
    std::string why;
    Simulated sim(parseRotatorOption("fodtrack:0x378", why), 4, pass.tca - 150.0, fault.speed);
    ASSERT_TRUE(sim.ready());
    TrackSettings settings = dopplerSettings();
    const UnixTime silentFrom = pass.tca - 120, silentTo = pass.tca;
    settings.until = silentTo + 60;  // enough to see it answer again
    struct Silencer : TrackObserver {
        SimulatedStation *station;
        UnixTime from, to;
        std::optional<SimulatedStation::Answering> answering;
        void onStep(const TrackStatus &s) override {
            const bool failing = s.time >= from && s.time < to;
            if (!answering) return station->setTransceiverSilent(failing);
            station->setTransceiverAnswering(failing ? *answering
                                                     : SimulatedStation::Answering::Normally);
        }
    } silencer;
    silencer.station = sim.station.get();
    silencer.from = silentFrom;
    silencer.to = silentTo;
    silencer.answering = fault.answering;
    Tracker tracker(set, kStation, settings, sim.clock, sim.rotator.get(), sim.transceiver.get());
    tracker.addObserver(&sim.watcher);
    tracker.addObserver(&silencer);
    std::atomic<bool> stop{false};
    const TrackSummary &summary = tracker.run(stop);

    int failed = 0, pointedWhileFailing = 0;
    bool recovered = false;
    for (const auto &w : sim.watcher.samples) {
        if (w.status.downlinkSent) {
            ASSERT_TRUE(w.downlink);
            EXPECT_NEAR(*w.downlink, *w.status.downlinkSent, 1.0) << "counted as sent";
        }
        if (!w.status.transceiver.ok) {
            ++failed;
            EXPECT_EQ(w.status.transceiver.message, "not answering");
            EXPECT_FALSE(w.status.downlinkSent);
            if (w.status.pointed) ++pointedWhileFailing;
        } else if (failed > 0 && w.status.phase == TrackPhase::Tracking) {
            recovered = true;
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(pointedWhileFailing, 0);
    EXPECT_TRUE(recovered);
    EXPECT_GT(summary.passes.at(0).errors.at("transceiver: not answering"), 0);
    const auto &last = sim.watcher.samples.back();
    ASSERT_TRUE(last.downlink && last.status.downlinkSent);
    EXPECT_NEAR(*last.downlink, *last.status.downlinkSent, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Transceivers, SimulatedPassFault,
    ::testing::Values(TransceiverFault{"Silent", std::nullopt, kSpeed / 5},
                      TransceiverFault{"Busy", SimulatedStation::Answering::Busy, kSpeed},
                      TransceiverFault{"Echoing", SimulatedStation::Answering::Echo, kSpeed}),
    [](const auto &p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gstation
