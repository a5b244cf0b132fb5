// Whole passes of AO-7 over its linear transponder with a simulated operator: the ASCII
// transceiver emulator on a pseudo-terminal, reached through librig, whose dial a hand turns
// at given instants of the simulated clock (before a step's read, or right after a setting
// while its answer is on the way), and whose reads may cross a setting in flight.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ascii_transceiver.h"
#include "devices/device_config.h"
#include "elements/catalogue.h"
#include "peer_chain.h"
#include "prediction/passes.h"
#include "tracking/doppler.h"
#include "tracking/tracker.h"

namespace gstation {
namespace {

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC
constexpr double kInterval = 10.0;        // s between the steps: a pass in about 120
const Transponder kModeB{145.925e6, 145.975e6, 432.125e6, 432.175e6, true};

struct Recorder : TrackObserver {
    std::vector<TrackStatus> steps;
    std::function<void(const TrackStatus &)> then;
    void onStep(const TrackStatus &s) override {
        steps.push_back(s);
        if (then) then(s);
    }
};

// A hand's move: `at` seconds after the first second past the step nearest TCA (so that
// moves less than an interval apart fall between the same two steps), VFO 0 (A, the
// downlink) or 1 (B) by `hz`.
struct Move {
    double at;
    int vfo;
    int64_t hz;
    bool afterSet = false;  // right after the next setting of that VFO, while it is in flight
};

struct Case {
    const char *name;
    bool inverting = true;
    std::vector<Move> moves;
    double pointMoved = 0;  // Hz, what the point must have moved by at LOS
    int turns = 0;
    LinearOptions options = {};
    bool staleReadAtTca = false;  // one read at TCA answers the value before the last set
    bool warning = false;         // the point ends outside (or held at the edge)
    bool wholePass = false;       // AOS to LOS; else the ten minutes around TCA
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

// The emulator, the transceiver on it, the clock the hand keeps.
struct LinearStation {
    explicit LinearStation(UnixTime start) : clock(start) {
        radio.WithHand(
            [this](rigsim::OperatorHand &hand) { hand.SetClock([this] { return clock.now(); }); });
        RigConfig config;
        config.family = kAsciiFamily;
        config.devicePath = radio.SlavePath();
        std::string why;
        transceiver = openTransceiver(config, why);
        EXPECT_TRUE(transceiver) << why;
    }
    ManualClock clock;
    rigsim::AsciiTransceiver radio;
    std::unique_ptr<Transceiver> transceiver;
    Recorder recorder;
};

ElementSet ao7() {
    return selectSatellites(builtinCatalogue().sets, {"AO-7"}).front();
}

Pass firstPass(const ElementSet &set) {
    return findSatellitePasses(set, 0, kStation, kFrom, kFrom + 86400.0).passes.front();
}

std::vector<Case> cases() {
    LinearOptions uplinkKnob;
    uplinkKnob.knob = Knob::Uplink;
    LinearOptions outside;
    outside.allowOutside = true;
    return {
        {"no turn: no drift over the pass", true, {}, 0, 0, {}, false, false, true},
        {"+1 kHz at TCA, inverting", true, {{0, 0, 1000}}, 1000, 1},
        {"+1 kHz at TCA, non-inverting", false, {{0, 0, 1000}}, 1000, 1},
        {"+1 kHz while a set is in flight", true, {{0, 0, 1000, true}}, 1000, 1},
        {"a read crossing a set", true, {}, 0, 0, {}, true},
        {"turns in several steps add up",
         true,
         {{-120, 0, 300}, {0, 0, 500}, {120, 0, -200}},
         600,
         3},
        {"a burst between two steps counts once", true, {{0, 0, 400}, {3, 0, 600}}, 1000, 1},
        {"past the edge: held there", true, {{0, 0, 40000}}, 25000, 1, {}, false, true},
        {"past the edge with --allow-outside",
         true,
         {{0, 0, 40000}},
         40000,
         1,
         outside,
         false,
         true},
        {"the uplink as the knob", true, {{0, 1, 1000}}, -1000, 1, uplinkKnob},
    };
}

class LinearPass : public ::testing::TestWithParam<Case> {};

TEST_P(LinearPass, ThePointFollowsTheOperatorAndBothEndsStayOnIt) {
    const Case &c = GetParam();
    const ElementSet set = ao7();
    const Pass pass = firstPass(set);
    const UnixTime start = c.wholePass ? pass.aos - 30.0 : pass.tca - 300.0;
    LinearStation station(start);
    ASSERT_TRUE(station.transceiver);
    const UnixTime grid = start + kInterval * std::round((pass.tca - start) / kInterval) + 1.0;
    station.radio.WithHand([&](rigsim::OperatorHand &hand) {
        for (const Move &m : c.moves)
            hand.TurnAt(grid + m.at, m.vfo, m.hz, m.afterSet);
    });
    bool staleAsked = false;
    station.recorder.then = [&](const TrackStatus &s) {
        if (c.staleReadAtTca && !staleAsked && s.time >= pass.tca - kInterval) {
            staleAsked = true;
            station.radio.WithHand([](rigsim::OperatorHand &hand) { hand.StaleReadOnce(0); });
        }
    };
    TrackSettings settings;
    settings.interval = kInterval;
    settings.transponder = kModeB;
    settings.transponder->inverting = c.inverting;
    settings.linear = c.options;
    settings.downlink = kModeB.middle();
    if (!c.wholePass) settings.until = pass.tca + 300.0;
    Tracker tracker(set, kStation, settings, station.clock, nullptr, station.transceiver.get());
    tracker.addObserver(&station.recorder);
    while (tracker.step())
        station.clock.advance(kInterval);
    int stale = 0;
    station.radio.WithHand([&](rigsim::OperatorHand &hand) { stale = hand.StaleAnswersGiven(); });
    EXPECT_EQ(stale, c.staleReadAtTca ? 1 : 0);

    std::vector<TrackStatus> tracking;
    for (const TrackStatus &s : station.recorder.steps)
        if (s.phase == TrackPhase::Tracking) tracking.push_back(s);
    ASSERT_GT(tracking.size(), c.wholePass ? 60u : 40u);
    if (c.wholePass) {
        EXPECT_GE(tracking.back().time, pass.los - kInterval) << "to LOS";
    }
    const LinearStatus &first = *tracking.front().linear, &last = *tracking.back().linear;
    EXPECT_EQ(first.point, kModeB.middle());
    // The point moved by the turns, in the satellite's frame, to 1 Hz; none means none at all.
    EXPECT_NEAR(last.point - first.point, c.pointMoved, 1.0);
    EXPECT_EQ(last.turns, c.turns);
    EXPECT_EQ(last.outside, c.warning);
    EXPECT_EQ(!last.warning.empty(), c.warning);
    // The uplink point matches it: mirrored on an inverting transponder.
    const Transponder &t = tracking.back().linear->transponder;
    EXPECT_DOUBLE_EQ(last.uplinkPoint, t.uplinkFor(last.point));
    const double sum = c.inverting ? last.uplinkPoint + last.point : last.uplinkPoint - last.point;
    EXPECT_DOUBLE_EQ(sum, c.inverting ? t.uplinkLow + t.downlinkHigh : t.uplinkLow - t.downlinkLow);
    for (const TrackStatus &s : tracking) {
        SCOPED_TRACE(formatUtc(s.time));
        const LinearStatus &l = *s.linear;
        // Every step's frequencies are the point shifted by that step's Doppler.
        EXPECT_NEAR(*s.downlink, receivedDownlink(l.point, s.rangeRate), 0.5);
        EXPECT_NEAR(*s.uplink, transmittedUplink(l.uplinkPoint, s.rangeRate), 0.5);
        // A turn takes the other end along in the same step.
        if (l.turned && c.options.knob == Knob::Downlink) {
            EXPECT_EQ(*s.uplinkSent, *s.uplink);
        }
        if (l.turned && c.options.knob == Knob::Uplink) {
            EXPECT_EQ(*s.downlinkSent, *s.downlink);
        }
    }
    // The radio holds what was last sent.
    EXPECT_EQ(static_cast<double>(station.radio.FrequencyHz('A')), *tracking.back().downlinkSent);
    EXPECT_EQ(static_cast<double>(station.radio.FrequencyHz('B')), *tracking.back().uplinkSent);
}

INSTANTIATE_TEST_SUITE_P(Operator, LinearPass, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             std::string name;
                             for (const char *p = param.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The radio's own satellite mode moves the uplink with the dial: the program writes only the
// downlink, with its Doppler, and never the uplink VFO; the calibration offsets are added to
// what it sends.
TEST(LinearPassRadio, TheRadiosCouplingIsNeverFoughtAndTheOffsetsAreSent) {
    const ElementSet set = ao7();
    const Pass pass = firstPass(set);
    LinearStation station(pass.aos - 30.0);
    ASSERT_TRUE(station.transceiver);
    station.radio.WithHand([&](rigsim::OperatorHand &hand) { hand.TurnAt(pass.tca, 0, 1000); });
    TrackSettings settings;
    settings.interval = kInterval;
    settings.transponder = kModeB;
    settings.linear.coupling = Coupling::Radio;
    settings.linear.downlinkOffset = 120;
    settings.linear.uplinkOffset = -350;
    settings.downlink = kModeB.middle();
    Tracker tracker(set, kStation, settings, station.clock, nullptr, station.transceiver.get());
    tracker.addObserver(&station.recorder);
    station.radio.ClearCommands();
    while (tracker.step())
        station.clock.advance(kInterval);

    int downlinkSets = 0;
    for (const std::string &command : station.radio.Commands()) {
        EXPECT_FALSE(command.rfind("FB", 0) == 0 && command.size() > 4)
            << "the coupled VFO was written: " << command;
        if (command.rfind("FA", 0) == 0 && command.size() > 4) ++downlinkSets;
    }
    EXPECT_GT(downlinkSets, 20);
    const TrackStatus &end = station.recorder.steps.back();
    ASSERT_TRUE(end.linear);
    EXPECT_EQ(end.linear->turns, 1);
    EXPECT_NEAR(end.linear->point, kModeB.middle() + 1000, 1.0);
    for (const TrackStatus &s : station.recorder.steps) {
        if (s.phase != TrackPhase::Tracking) continue;
        EXPECT_NEAR(*s.downlink, receivedDownlink(s.linear->point, s.rangeRate) + 120, 0.5);
        EXPECT_NEAR(*s.uplink, transmittedUplink(s.linear->uplinkPoint, s.rangeRate) - 350, 0.5);
        EXPECT_EQ(s.linear->downlinkOffset, 120);
    }
    EXPECT_EQ(static_cast<double>(station.radio.FrequencyHz('A')), *end.downlinkSent);
}

// Hamlib's own dummy behind rigctld, the operator a second client of the daemon that tunes
// VFO A up by 1 kHz between two steps: the point follows it, once.
TEST(LinearPassRigctld, ATurnThroughASecondClientOfTheDaemonMovesThePoint) {
    if (!hamlib_peer::onPath("rigctld") || !hamlib_peer::onPath("rigctl"))
        GTEST_SKIP() << "rigctld or rigctl (libhamlib-utils) missing";
    hamlib_peer::Daemon daemon("rigctld");
    ASSERT_EQ(daemon.start(), "");
    const ElementSet set = ao7();
    const Pass pass = firstPass(set);
    ManualClock clock(pass.tca - 120.0);
    RigConfig config;
    config.rigctld = DaemonAddress{"127.0.0.1", static_cast<std::uint16_t>(daemon.port())};
    std::string why;
    std::unique_ptr<Transceiver> transceiver = openTransceiver(config, why);
    ASSERT_TRUE(transceiver) << why;
    TrackSettings settings;
    settings.interval = kInterval;
    settings.transponder = kModeB;
    settings.downlink = kModeB.middle();
    settings.until = pass.tca + 120.0;
    Recorder recorder;
    bool turned = false;
    recorder.then = [&](const TrackStatus &s) {
        if (turned || s.time < pass.tca || !s.downlinkSent) return;
        turned = true;
        const std::string value = std::to_string(static_cast<long long>(*s.downlinkSent + 1000));
        EXPECT_EQ(daemon.client({"F", value}), "");
    };
    Tracker tracker(set, kStation, settings, clock, nullptr, transceiver.get());
    tracker.addObserver(&recorder);
    while (tracker.step())
        clock.advance(kInterval);
    ASSERT_TRUE(turned);
    const TrackStatus &end = recorder.steps.back();
    ASSERT_TRUE(end.linear);
    EXPECT_EQ(end.linear->turns, 1);
    EXPECT_NEAR(end.linear->point, kModeB.middle() + 1000, 1.0);
    EXPECT_NEAR(end.linear->uplinkPoint, kModeB.uplinkFor(kModeB.middle()) - 1000, 1.0);
    // The dummy holds what was last sent on both ends.
    EXPECT_EQ(std::stod(daemon.client({"f"})), *end.downlinkSent);
}

// An FM satellite with --doppler uplink-only: the downlink stays where it is, the uplink is
// corrected every step, and no transponder is followed.
TEST(UplinkOnly, TheDownlinkStaysAndTheUplinkFollowsTheDoppler) {
    const ElementSet set = ao7();
    const Pass pass = firstPass(set);
    LinearStation station(pass.tca - 200.0);
    ASSERT_TRUE(station.transceiver);
    TrackSettings settings;
    settings.interval = kInterval;
    settings.downlink = 145.9775e6;
    settings.uplink = 432.15e6;
    settings.dopplerUplinkOnly = true;
    settings.until = pass.tca + 200.0;
    Tracker tracker(set, kStation, settings, station.clock, nullptr, station.transceiver.get());
    tracker.addObserver(&station.recorder);
    while (tracker.step())
        station.clock.advance(kInterval);
    int uplinks = 0;
    std::optional<double> firstUplink;
    for (const TrackStatus &s : station.recorder.steps) {
        if (s.phase != TrackPhase::Tracking) continue;
        EXPECT_FALSE(s.linear);
        EXPECT_EQ(*s.downlinkSent, 145.9775e6);
        EXPECT_NEAR(*s.uplink, transmittedUplink(432.15e6, s.rangeRate), 0.5);
        if (!firstUplink) firstUplink = s.uplinkSent;
        if (s.uplinkSent != firstUplink) ++uplinks;
    }
    EXPECT_GT(uplinks, 10) << "the uplink was corrected";
    EXPECT_EQ(station.radio.FrequencyHz('A'), 145977500u);
}

}  // namespace
}  // namespace gstation
