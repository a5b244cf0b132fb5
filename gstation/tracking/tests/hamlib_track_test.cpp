// Against a real peer that no one here wrote: the ASCII family through Hamlib's rigctlcom
// (a transceiver emulator that forwards to a rig daemon) into Hamlib's dummy rig behind
// rigctld. After part of a pass, rigctl reads the Doppler-corrected frequencies the
// tracking loop left on the dummy's two VFOs.
//
// The chain is the one rig's own peer test talks to (sim/hamlib).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "devices/device_config.h"
#include "elements/catalogue.h"
#include "peer_chain.h"
#include "tracking/tracker.h"

namespace gstation {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC

class HamlibTrack : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = hamlib_peer::missingTools();
        if (!missing.empty()) GTEST_SKIP() << missing;
        const std::string failed = chain_.start("track-peer");
        ASSERT_EQ(failed, "");

        RigConfig config;
        config.devicePath = chain_.hostSide();
        config.comNumber = 9;
        config.family = 4;
        config.model = 4;
        std::string why;
        transceiver_ = openTransceiver(config, why);
        ASSERT_TRUE(transceiver_) << why;
        // An early query is answered late, so the line is given time after the first answer
        // (the next command flushes it).
        ASSERT_TRUE(eventually(
            [&] {
                bool answered = transceiver_->frequency(Vfo::Downlink).has_value();
                std::this_thread::sleep_for(hamlib_peer::kLateAnswers);
                return answered;
            },
            10000ms))
            << chain_.forwarderErrors();
    }

    void TearDown() override {
        transceiver_.reset();
        chain_.stop();
    }

    std::string rigctl(const std::vector<std::string> &command) { return chain_.rigctl(command); }

    hamlib_peer::RigChain chain_;
    std::unique_ptr<Transceiver> transceiver_;
};

struct LastSent : TrackObserver {
    std::optional<double> downlink, uplink;
    int changes = 0;
    void onStep(const TrackStatus &s) override {
        if (s.downlinkSent != downlink) ++changes;
        downlink = s.downlinkSent;
        uplink = s.uplinkSent;
    }
};

TEST_F(HamlibTrack, TheDummyRigEndsOnTheLastDopplerCorrectedFrequencies) {
    ElementSet set = selectSatellites(builtinCatalogue().sets, {"ISS"}).front();
    Pass pass = findSatellitePasses(set, 0, kStation, kFrom, kFrom + 86400).passes.front();
    // A minute round TCA, where the shift changes fastest, at ten times the speed of the wall.
    SimulatedClock clock(pass.tca - 30.0, 10.0);
    TrackSettings settings;
    settings.downlink = 145.8e6;
    settings.uplink = 437.8e6;
    settings.until = pass.tca + 30.0;
    Tracker tracker(set, kStation, settings, clock, nullptr, transceiver_.get());
    LastSent last;
    tracker.addObserver(&last);
    std::atomic<bool> stop{false};
    const TrackSummary &summary = tracker.run(stop);
    ASSERT_EQ(summary.passes.size(), 1u);
    EXPECT_TRUE(summary.passes[0].errors.empty()) << summary.passes[0].errors.begin()->first;
    EXPECT_GE(last.changes, 3);
    ASSERT_TRUE(last.downlink && last.uplink);
    EXPECT_NEAR(std::stod(rigctl({"f", "VFOA"})), *last.downlink, 1.0);
    EXPECT_NEAR(std::stod(rigctl({"f", "VFOB"})), *last.uplink, 1.0);
}

}  // namespace
}  // namespace gstation
