// The tracking loop through Hamlib's own daemons: a whole pass in simulated time on Debian's
// rigctld -m 1 and rotctld -m 1, what they hold read back by Hamlib's network clients as a
// second client; the daemons killed and started again mid-pass; a simplex satellite tuned by
// the transmit state.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "devices/device_config.h"
#include "station/device_texts.h"
#include "elements/catalogue.h"
#include "peer_chain.h"
#include "prediction/passes.h"
#include "tracking/tracker.h"

namespace gstation {
namespace {

using namespace std::chrono_literals;
using hamlib_peer::Daemon;
using test_support::eventually;

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC
constexpr double kDownlink = 145.8e6, kUplink = 437.8e6;

struct Last : TrackObserver {
    std::optional<TrackStatus> step;
    std::optional<TrackSummary> summary;
    std::vector<std::string> errors;
    void onStep(const TrackStatus &s) override {
        step = s;
        errors.insert(errors.end(), s.errors.begin(), s.errors.end());
    }
    void onEnd(const TrackSummary &s) override { summary = s; }
};

std::optional<double> number(const std::string &text) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    return value;
}

class DaemonTrack : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *tool : {"rigctld", "rotctld", "rigctl", "rotctl"}) {
            if (!hamlib_peer::onPath(tool)) GTEST_SKIP() << tool << " (libhamlib-utils) missing";
        }
        ASSERT_EQ(rig.start(), "");
        ASSERT_EQ(rot.start(), "");
        ASSERT_EQ(rot.raw("V SPEED 4\n"), "RPRT 0\n");  // the dummy's fastest slew
        set = selectSatellites(builtinCatalogue().sets, {"ISS"}).front();
        pass = findSatellitePasses(set, 0, kStation, kFrom, kFrom + 86400).passes.front();
        clock = std::make_unique<ManualClock>(pass.aos - 30.0);
        openDevices();
    }

    void openDevices(DopplerVfos way = DopplerVfos::Split) {
        RigConfig rigConfig;
        rigConfig.rigctld = DaemonAddress{"127.0.0.1", static_cast<std::uint16_t>(rig.port())};
        rigConfig.doppler = way;
        std::string why;
        transceiver = openTransceiver(rigConfig, why);
        ASSERT_TRUE(transceiver) << why;
        RotatorConfig rotConfig;
        rotConfig.kind = RotatorKind::Rotctld;
        rotConfig.rotctld = DaemonAddress{"127.0.0.1", static_cast<std::uint16_t>(rot.port())};
        rotator = openRotator(rotConfig, why);
        ASSERT_TRUE(rotator) << why;
    }

    TrackSettings settings() const {
        TrackSettings s;
        s.interval = 2.0;
        s.downlink = kDownlink;
        s.uplink = kUplink;
        s.mode = Mode::Fm;
        s.tone = 67.0;
        return s;
    }

    // What the second clients read now matches the last step's log: both frequencies to the
    // hertz, and (with `antenna`) the antenna at the last target once the dummy, which slews
    // in wall time at 9 degrees a second, has got there.
    void expectDaemonsHoldTheLastStep(bool antenna) {
        ASSERT_TRUE(last.step && last.step->downlinkSent && last.step->uplinkSent);
        const std::optional<double> f = number(rig.client({"f"}));
        // rigctl -m 2 reads the split frequency through the VFOs; the daemon's own answer:
        const std::optional<double> i = number(rig.raw("i\n"));
        ASSERT_TRUE(f && i);
        EXPECT_NEAR(*f, *last.step->downlinkSent, 1.0);
        EXPECT_NEAR(*i, *last.step->uplinkSent, 1.0);
        if (!antenna) return;
        ASSERT_TRUE(last.step->commanded);
        const Pointing target = *last.step->commanded;
        const auto arrived = [&](const std::string &at) {
            const std::size_t line = at.find('\n');
            const std::optional<double> az = number(at), el = number(at.substr(line + 1));
            return az && el && std::abs(*az - target.azimuth) < 0.5 &&
                   std::abs(*el - target.elevation) < 0.5;
        };
        // Polled on the daemon's own protocol, then confirmed by its client.
        EXPECT_TRUE(eventually([&] { return arrived(rot.raw("p\n", 100ms)); }, 60000ms));
        const std::string at = rot.client({"p"});
        EXPECT_TRUE(arrived(at)) << "rotctl p: " << at << "; target " << target.azimuth << " "
                                 << target.elevation;
    }

    Daemon rig{"rigctld", {"-P", "RIG"}};
    Daemon rot{"rotctld"};
    ElementSet set;
    Pass pass;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<Transceiver> transceiver;
    std::unique_ptr<RotatorDevice> rotator;
    Last last;
};

TEST_F(DaemonTrack, AWholePassLeavesEachStepsFrequenciesAndTargetsOnTheDummies) {
    Tracker tracker(set, kStation, settings(), *clock, rotator.get(), transceiver.get());
    tracker.addObserver(&last);
    int steps = 0, checked = 0;
    while (tracker.step()) {
        if (++steps % 40 == 0 && last.step->phase == TrackPhase::Tracking) {
            SCOPED_TRACE("step " + std::to_string(steps));
            expectDaemonsHoldTheLastStep(steps == 160);
            ++checked;
        }
        clock->advance(2.0);
    }
    ASSERT_TRUE(last.summary);
    ASSERT_EQ(last.summary->passes.size(), 1u);
    const PassReport &report = last.summary->passes.front();
    EXPECT_TRUE(report.complete);
    EXPECT_TRUE(report.errors.empty()) << report.errors.begin()->first;
    EXPECT_GE(checked, 5);
    EXPECT_GT(report.rotatorCommands, 50);
    // Set once at AOS: FM on both VFOs, the tone on the uplink VFO.
    EXPECT_EQ(rig.client({"m"}).substr(0, 3), "FM\n");
    EXPECT_EQ(rig.raw("x\nf\n").substr(0, 3), "FM\n") << "the split mode";
    EXPECT_EQ(rig.client({"s"}), "1\nVFOB");
    EXPECT_EQ(rig.client({"V", "VFOB", "c"}), "670");
}

// Both daemons go away mid-pass and come back on their ports: the steps meanwhile report
// it and end (each exchange is bounded), and the tracking recovers by itself, split on the
// fresh rig daemon included.
TEST_F(DaemonTrack, DaemonsKilledAndRestartedMidPassAreReportedAndRecovered) {
    Tracker tracker(set, kStation, settings(), *clock, rotator.get(), transceiver.get());
    tracker.addObserver(&last);
    for (int i = 0; i < 150 && tracker.step(); ++i)
        clock->advance(2.0);
    ASSERT_EQ(last.step->phase, TrackPhase::Tracking);
    ASSERT_TRUE(last.errors.empty()) << last.errors.front();
    rig.stop();
    rot.stop();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(tracker.step());
        clock->advance(2.0);
    }
    ASSERT_FALSE(last.errors.empty());
    EXPECT_NE(last.errors.front().find("rigctld " + rig.address()), std::string::npos)
        << last.errors.front();
    EXPECT_FALSE(last.step->transceiver.ok);
    ASSERT_EQ(rig.start(), "");
    ASSERT_EQ(rot.start(), "");
    ASSERT_EQ(rot.raw("V SPEED 4\n"), "RPRT 0\n");
    // The link tries again a second after a failure (wall time), so the steps are paced.
    ASSERT_TRUE(eventually(
        [&] {
            clock->advance(2.0);
            EXPECT_TRUE(tracker.step());
            // The fresh rotator answers; its antenna, back at its start, may still be
            // catching up (a pointing fault, not a failing device).
            return last.step->errors.empty() && last.step->transceiver.ok &&
                   (last.step->rotator.ok || last.step->pointingFault) && last.step->uplinkSent &&
                   last.step->downlinkSent;
        },
        30000ms))
        << (last.step->errors.empty() ? "" : last.step->errors.front());
    // Any step leaves a frequency untouched while it moved less than the step: two more, so
    // that the fresh daemon holds this moment's.
    for (int i = 0; i < 2; ++i) {
        clock->advance(2.0);
        ASSERT_TRUE(tracker.step());
    }
    EXPECT_EQ(rig.client({"s"}), "1\nVFOB") << "split turned on again";
    expectDaemonsHoldTheLastStep(true);
}

TEST_F(DaemonTrack, ASimplexSatelliteIsTunedForTransmitWhileTheRigTransmits) {
    openDevices(DopplerVfos::Simplex);
    TrackSettings s = settings();
    s.uplink = kDownlink;  // one frequency, both ways
    s.dopplerStep = 0;
    Tracker tracker(set, kStation, s, *clock, nullptr, transceiver.get());
    tracker.addObserver(&last);
    while (tracker.step() && last.step->phase != TrackPhase::Tracking)
        clock->advance(2.0);
    const auto tuned = [&] { return number(rig.raw("f\n")).value_or(0); };
    EXPECT_NEAR(tuned(), *last.step->downlink, 1.0);
    ASSERT_EQ(rig.client({"T", "1"}), "");
    clock->advance(2.0);
    ASSERT_TRUE(tracker.step());
    EXPECT_NEAR(tuned(), *last.step->uplink, 1.0);
    EXPECT_GT(std::abs(*last.step->uplink - *last.step->downlink), 1000.0)
        << "the Doppler both ways";
    ASSERT_EQ(rig.client({"T", "0"}), "");
    clock->advance(2.0);
    ASSERT_TRUE(tracker.step());
    EXPECT_NEAR(tuned(), *last.step->downlink, 1.0);
    EXPECT_TRUE(last.errors.empty()) << last.errors.front();
}

}  // namespace
}  // namespace gstation
