// The tracking loop stepped by hand through real passes of the built-in sets, with devices
// that record what they are sent: parking, the deadband, the pass plans, the Doppler
// formula, a transceiver that goes silent, overrunning steps, and the ways tracking ends.
#include <gtest/gtest.h>

#include <cmath>

#include "elements/catalogue.h"
#include "tracking/doppler.h"
#include "tracking/status_json.h"
#include "tracking/tests/fake_devices.h"
#include "tracking/track_report.h"
#include "tracking/tracker.h"

namespace gstation {
namespace {

using testing::FakeRotator;
using testing::FakeTransceiver;

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC, a day after the epochs
constexpr double kDownlink = 145.96e6;
constexpr double kUplink = 435.25e6;
constexpr RotatorLimits kPlain{0, 360, 0, 90};
// Elevation up to 180 lets the antenna lean over the top, so one point of the sky has two
// pointings: azimuth 10, elevation 30 is also azimuth 190, elevation 150. The flipped plan rests
// on this.
constexpr RotatorLimits kRotor{0, 360, 0, 180};

// The name must select at least one set, as front() needs a non-empty result.
ElementSet builtin(const std::string &name) {
    return selectSatellites(builtinCatalogue().sets, {name}).front();
}

// The window has to hold a pass for the tests that take front() of the result, and two for the one
// that follows two passes.
std::vector<Pass> passesOf(const ElementSet &set, UnixTime from, double days = 2.0) {
    return findSatellitePasses(set, 0, kStation, from, from + days * 86400.0).passes;
}

// Azimuth wraps at north, so a step from 359 to 1 degree shows as a difference of 358. A jump
// above 180 between neighbouring samples is therefore taken as a crossing; this holds while the
// satellite really moves less than 180 degrees from one sample to the next.
bool crossesNorth(const ElementSet &set, const Pass &p) {
    std::vector<SkyPoint> track = passTrack(set, kStation, p, 5.0);
    for (std::size_t i = 1; i < track.size(); ++i) {
        if (std::abs(track[i].azimuth - track[i - 1].azimuth) > 180.0) return true;
    }
    return false;
}

// Every status the loop reports, and the plans.
struct Recorder : TrackObserver {
    std::vector<TrackStatus> steps;
    std::vector<PassReport> planned;
    std::optional<TrackSummary> summary;
    // Optional hook, run after a step is recorded. Tests use it to change a device or ask for a
    // stop before the next step begins.
    std::function<void(const TrackStatus &)> then;
    void onStep(const TrackStatus &s) override {
        steps.push_back(s);
        if (then) then(s);
    }
    void onPassPlanned(const PassReport &p, int) override { planned.push_back(p); }
    void onEnd(const TrackSummary &s) override { summary = s; }
};

// The library's range rate at an instant, km/s.
double rangeRateAt(const ElementSet &set, UnixTime t) {
    TrackedSatellite sat(set, kStation);
    return sat.at(t).RangeRate;
}

// The range rate from the change of the range itself.
double rangeRateByDifference(const ElementSet &set, UnixTime t) {
    TrackedSatellite sat(set, kStation);
    // The two instants are one second apart and centred on t, so the plain difference in km is
    // already the rate in km/s.
    double later = sat.at(t + 0.5).Range;
    double earlier = sat.at(t - 0.5).Range;
    return later - earlier;
}

struct Rig {
    explicit Rig(UnixTime start, RotatorLimits limits = kPlain)
        : clock(start), rotator(clock, limits), transceiver(clock) {}
    // Declared before the devices because members are initialised in this order and both devices
    // are built from the clock.
    ManualClock clock;
    FakeRotator rotator;
    FakeTransceiver transceiver;
    Recorder recorder;

    // Drives the tracker by hand: the clock moves one interval after each step that returns true
    // and stays where it is after the last one. The summary is read without a check, so the
    // tracker must have called onEnd() by the time step() returns false.
    TrackSummary steps(const ElementSet &set, const TrackSettings &settings) {
        Tracker tracker(set, kStation, settings, clock, &rotator, &transceiver);
        tracker.addObserver(&recorder);
        while (tracker.step())
            clock.advance(settings.interval);
        return *recorder.summary;
    }
};

TrackSettings dopplerSettings() {
    TrackSettings s;
    s.downlink = kDownlink;
    s.uplink = kUplink;
    s.mode = Mode::Fm;
    return s;
}

TEST(Tracker, ParksThenFollowsThePassWithinTheDeadband) {
    ElementSet set = builtin("AO-91");
    Pass pass = passesOf(set, kFrom).front();
    // Starts well ahead of AOS so that the parking command falls inside the run.
    Rig rig(pass.aos - 300.0);
    TrackSummary summary = rig.steps(set, dopplerSettings());

    ASSERT_EQ(summary.passes.size(), 1u);
    const PassReport &report = summary.passes[0];
    EXPECT_TRUE(report.complete);
    EXPECT_NEAR(report.pass.aos, pass.aos, 1.0);
    EXPECT_NEAR(report.pass.los, pass.los, 1.0);
    EXPECT_EQ(rig.rotator.stops, 1);

    const auto &commands = rig.rotator.commands;
    ASSERT_GT(commands.size(), 10u);
    // Parked once, a little before AOS, at the AOS azimuth and elevation 0.
    EXPECT_LT(commands[0].time, pass.aos);
    // The park command may go out at the earliest parkLead before AOS, although the run starts 300
    // s before.
    EXPECT_GE(commands[0].time, pass.aos - TrackSettings{}.parkLead);
    EXPECT_NEAR(commands[0].target.azimuth, pass.aosAzimuth, 2.0);
    EXPECT_EQ(commands[0].target.elevation, 0.0);
    EXPECT_GE(commands[1].time, pass.aos);
    // Begins with the pair of the parking and the first tracking command, so the deadband is
    // checked across AOS as well. One angle moving by more than a degree is enough for a command.
    for (std::size_t i = 1; i < commands.size(); ++i) {
        const Pointing &a = commands[i - 1].target, &b = commands[i].target;
        EXPECT_TRUE(std::abs(a.azimuth - b.azimuth) > 1.0 ||
                    std::abs(a.elevation - b.elevation) > 1.0)
            << "a command for a move within the deadband at " << formatUtc(commands[i].time);
    }
    // The count in the report includes the parking command.
    EXPECT_EQ(report.rotatorCommands, static_cast<int>(commands.size()));
    // The antenna never lags the satellite by more than the deadband.
    for (const TrackStatus &s : rig.recorder.steps) {
        // Outside tracking the antenna is parked or idle, so its distance from the satellite means
        // nothing.
        if (s.phase != TrackPhase::Tracking) continue;
        ASSERT_TRUE(s.commanded && s.target);
        EXPECT_LE(std::abs(s.target->azimuth - s.commanded->azimuth), 1.0);
        EXPECT_LE(std::abs(s.target->elevation - s.commanded->elevation), 1.0);
    }
    ASSERT_TRUE(report.largestPointingError.has_value());
    // Leaves half a degree above the deadband of 1 degree.
    EXPECT_LE(*report.largestPointingError, 1.5);
}

TEST(Tracker, FrequenciesFollowTheDopplerFormulaAndMoveOnlyByMoreThanTheStep) {
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    Rig rig(pass.aos - 30.0);
    TrackSummary summary = rig.steps(set, dopplerSettings());
    const auto &sent = rig.transceiver.settings;
    ASSERT_GT(sent.size(), 20u);

    // The mode once on each VFO, before the first frequency.
    ASSERT_EQ(rig.transceiver.modes.size(), 2u);
    // Two mode commands are expected, one for each VFO; they are recorded apart from the
    // frequencies in `sent`.
    EXPECT_EQ(rig.transceiver.modes[0].second, Mode::Fm);

    // In km/s, the unit of the range rate, so that rdot / c is a plain ratio.
    constexpr double c = 299792.458;
    // The last frequency of each VFO, downlink first. The two must be kept apart, since each moves
    // by its own step and commands for both are mixed in `sent`.
    std::optional<double> last[2];
    for (const auto &s : sent) {
        EXPECT_GE(s.time, pass.aos);
        EXPECT_LE(s.time, pass.los);
        double rdot = rangeRateAt(set, s.time);
        // The sign and the unit: the rate is the change of the range (to a few m/s).
        EXPECT_NEAR(rdot, rangeRateByDifference(set, s.time), 0.005);
        // The downlink is multiplied and the uplink divided by the same factor, so they move in
        // opposite directions. Approaching at 6 km/s, rdot is -6 and the factor about 1.00002: the
        // receiver is tuned some 2921 Hz above 145.96 MHz and the transmitter some 8711 Hz below
        // 435.25 MHz.
        double want =
            s.vfo == Vfo::Downlink ? kDownlink * (1 - rdot / c) : kUplink / (1 - rdot / c);
        EXPECT_NEAR(s.hz, want, 1.0) << formatUtc(s.time);
        auto &before = last[s.vfo == Vfo::Downlink ? 0 : 1];
        if (before) {
            // A new command is allowed only once the frequency has moved by more than 10 Hz from
            // the last one sent on that VFO.
            EXPECT_GT(std::abs(s.hz - *before), 10.0);
        }
        before = s.hz;
    }
    // No step let the transceiver drift more than the step from the formula.
    for (const TrackStatus &s : rig.recorder.steps) {
        if (s.phase != TrackPhase::Tracking) continue;
        // The computed frequency of this step against the last one sent. With the check above this
        // pins the rule from both sides: no command too early, none left out.
        EXPECT_LE(std::abs(*s.downlink - *s.downlinkSent), 10.0);
        EXPECT_LE(std::abs(*s.uplink - *s.uplinkSent), 10.0);
    }
    const PassReport &report = summary.passes.at(0);
    // The two extra commands are the modes, which the report counts as well.
    EXPECT_EQ(report.transceiverCommands, static_cast<int>(sent.size() + 2));
    // Receding at LOS, approaching at AOS: the downlink swept down through f0.
    ASSERT_TRUE(report.downlinkLow && report.downlinkHigh);
    // A shift of 2000 Hz at 145.96 MHz takes a range rate of about 4.1 km/s.
    EXPECT_LT(*report.downlinkLow, kDownlink - 2000);
    EXPECT_GT(*report.downlinkHigh, kDownlink + 2000);
}

// A mode the transceiver cannot carry is reported once; the tone goes once on the uplink; the
// frequencies are tuned all the same.
TEST(Tracker, AModeTheRadioRefusesIsReportedOnceAndTheToneSetOnceOnTheUplink) {
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    Rig rig(pass.aos - 30.0);
    rig.transceiver.noModes = true;
    TrackSettings settings = dopplerSettings();
    settings.tone = 67.0;
    TrackSummary summary = rig.steps(set, settings);
    EXPECT_GT(rig.transceiver.settings.size(), 20u);
    EXPECT_EQ(rig.transceiver.tones, (std::vector<std::pair<Vfo, double>>{{Vfo::Uplink, 67.0}}));
    const PassReport &report = summary.passes.at(0);
    EXPECT_EQ(report.errors, (std::map<std::string, int>{{"transceiver: not available", 1}}));
    int reported = 0;
    for (const TrackStatus &s : rig.recorder.steps)
        reported += static_cast<int>(s.errors.size());
    EXPECT_EQ(reported, 1);
}

// Asked to, the tracking ends with the rotator parked rather than stopped; a cancelled run
// only stops it.
TEST(Tracker, ParksAtTheEndWhenAskedAndOnlyStopsWhenCancelled) {
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    for (bool cancelled : {false, true}) {
        Rig rig(pass.aos - 30.0);
        TrackSettings settings = dopplerSettings();
        settings.parkAtEnd = true;
        if (cancelled) rig.rotator.cancel();
        rig.steps(set, settings);
        EXPECT_EQ(rig.rotator.parks, cancelled ? 0 : 1);
        EXPECT_EQ(rig.rotator.stops, cancelled ? 1 : 0);
    }
}

// A VFO the transceiver cannot tune is reported once a pass; the other goes on being tuned.
TEST(Tracker, AnUplinkTheRadioCannotTuneIsReportedOnceAndTheDownlinkFollowed) {
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    Rig rig(pass.aos - 30.0);
    rig.transceiver.noUplink = true;
    TrackSummary summary = rig.steps(set, dopplerSettings());
    EXPECT_GT(rig.transceiver.settings.size(), 20u) << "the downlink followed";
    for (const auto &sent : rig.transceiver.settings)
        EXPECT_EQ(sent.vfo, Vfo::Downlink);
    int reported = 0;
    for (const TrackStatus &s : rig.recorder.steps)
        reported += static_cast<int>(s.errors.size());
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(summary.passes.at(0).errors,
              (std::map<std::string, int>{{"transceiver: not available", 1}}));
}

TEST(Tracker, ANorthCrossingPassIsFlownFlippedByARotorAndSwungOnceByAPlainRotator) {
    // Several satellites are tried because a crossing depends on the pass; the first suitable pass
    // is enough.
    for (const std::string name : {"NOAA 15", "NOAA 18", "NOAA 19", "METEOR-M 2", "AO-91"}) {
        ElementSet set = builtin(name);
        for (const Pass &pass : passesOf(set, kFrom)) {
            // Low passes are left out, and so are those that stay clear of north.
            if (pass.maxElevation < 5 || !crossesNorth(set, pass)) continue;
            SCOPED_TRACE(name + " at " + formatUtc(pass.aos));
            for (const RotatorLimits &limits : {kRotor, kPlain}) {
                // A fresh rig for each set of limits, so that the commands of one run don't count
                // in the other.
                Rig rig(pass.aos - 60.0, limits);
                TrackSummary summary = rig.steps(set, TrackSettings{});
                ASSERT_EQ(rig.recorder.planned.size(), 1u);
                PlanRule rule = rig.recorder.planned[0].plan.rule;
                // The same pass gets a different plan purely from the elevation limit of the
                // rotator.
                EXPECT_EQ(rule, limits.maxElevation == 180 ? PlanRule::Flipped : PlanRule::Swing);
                int swings = 0;
                const auto &commands = rig.rotator.commands;
                for (std::size_t i = 1; i < commands.size(); ++i) {
                    EXPECT_TRUE(limits.contains(commands[i].target));
                    // Tells a swing round from ordinary following. Going from 359 to 1 on a 0 to
                    // 360 rotator means turning back through 358 degrees, while the flipped
                    // antenna goes from 179 to 181 and sees no jump.
                    if (std::abs(commands[i].target.azimuth - commands[i - 1].target.azimuth) > 90)
                        ++swings;
                }
                EXPECT_EQ(swings, rule == PlanRule::Swing ? 1 : 0);
                if (rule == PlanRule::Flipped) {
                    EXPECT_EQ(commands[0].target.elevation, 180.0);  // parked over the top
                    EXPECT_LE(*summary.passes[0].largestPointingError, 1.5);
                }
            }
            // Ends the test after one pass flown with both limits, so FAIL() below is reached only
            // when no pass qualified.
            return;
        }
    }
    FAIL() << "no north-crossing pass found in the built-in sets";
}

TEST(Tracker, ASilentTransceiverIsReportedWhileTheRotatorGoesOnAndRecovers) {
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    Rig rig(pass.aos - 10.0);
    // Around TCA, where the Doppler shift moves fastest and a command is due every step.
    const UnixTime silentFrom = std::round(pass.tca) - 15, silentTo = silentFrom + 30;
    rig.recorder.then = [&](const TrackStatus &s) {
        // The hook runs after the step at s.time, so it sets the state for the step one second
        // later. With a window from 1000 to 1030, the step at 999 turns the silence on and the one
        // at 1029 turns it off, so 1030 is answered.
        rig.transceiver.silent = s.time + 1 >= silentFrom && s.time + 1 < silentTo;
    };
    TrackSummary summary = rig.steps(set, dopplerSettings());

    int silentSteps = 0, pointedWhileSilent = 0;
    for (const TrackStatus &s : rig.recorder.steps) {
        if (s.time < silentFrom || s.time >= silentTo) continue;
        ++silentSteps;
        EXPECT_FALSE(s.transceiver.ok) << formatUtc(s.time);
        EXPECT_EQ(s.transceiver.message, "not answering");
        // One command a step finds it silent: the uplink waits for the downlink to answer.
        EXPECT_EQ(s.errors, std::vector<std::string>{"transceiver: not answering"});
        // Shows that commands to the rotator go on while the other device fails.
        if (s.pointed) ++pointedWhileSilent;
    }
    EXPECT_EQ(silentSteps, 30);
    EXPECT_GT(pointedWhileSilent, 5);
    // One refusal for each silent step: the tracker tries again every step, but with a single
    // command.
    EXPECT_EQ(rig.transceiver.refused, 30);
    // Sent again in the first step it answers, both VFOs.
    auto answering = std::find_if(rig.recorder.steps.begin(), rig.recorder.steps.end(),
                                  [&](const TrackStatus &s) { return s.time >= silentTo; });
    ASSERT_NE(answering, rig.recorder.steps.end());
    int resent = 0;
    // A command carries the time of the step that sent it, so an exact comparison picks out those
    // of the first answered step.
    for (const auto &s : rig.transceiver.settings)
        resent += s.time == answering->time;
    EXPECT_EQ(resent, 2);
    EXPECT_EQ(summary.passes.at(0).errors.at("transceiver: not answering"), 30);
    EXPECT_TRUE(rig.recorder.steps.back().transceiver.ok);
}

TEST(Tracker, AStepThatOverrunsItsIntervalIsFollowedAtOnceWithoutQueueing) {
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    Rig rig(pass.aos - 10.0);
    // Every pointing command takes 2.5 s of clock time, longer than the interval of 1 s.
    rig.rotator.onPoint = [&] { rig.clock.advance(2.5); };
    // No transceiver is given, so the rotator alone causes the delays.
    Tracker tracker(set, kStation, TrackSettings{}, rig.clock, &rig.rotator, nullptr);
    tracker.addObserver(&rig.recorder);
    // Never set here: run() has to end by itself once the pass is over.
    std::atomic<bool> stop{false};
    tracker.run(stop);

    const auto &steps = rig.recorder.steps;
    ASSERT_GT(steps.size(), 100u);
    int late = 0;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        double gap = steps[i].time - steps[i - 1].time;
        // After a command the next step is for the time it starts: 2.5 s later, not 1 s
        // (a step for a stale instant) and not 3 s (a wait after the overrun).
        EXPECT_DOUBLE_EQ(gap, steps[i - 1].pointed ? 2.5 : 1.0);
        // A step is marked late when the one before it overran; the summary must agree with the
        // number of marks.
        if (steps[i].late) ++late;
    }
    EXPECT_GT(late, 0);
    EXPECT_EQ(rig.recorder.summary->lateSteps, late);
}

TEST(Tracker, EndsAfterTheNumberOfPasses) {
    ElementSet set = builtin("ISS");
    std::vector<Pass> passes = passesOf(set, kFrom);
    Rig rig(passes[0].aos - 10.0);
    TrackSettings settings;
    settings.passes = 2;
    settings.interval = 5.0;
    TrackSummary summary = rig.steps(set, settings);
    ASSERT_EQ(summary.passes.size(), 2u);
    EXPECT_NEAR(summary.passes[1].pass.aos, passes[1].aos, 1.0);
    EXPECT_TRUE(summary.passes[1].complete);
    EXPECT_EQ(summary.endReason, "2 passes tracked");
    // Allows the end to be noticed up to two intervals, 10 s, after the second LOS.
    EXPECT_LE(rig.clock.now(), passes[1].los + 2 * settings.interval);
}

TEST(Tracker, EndsAtTheEndTimeMidPass) {
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    Rig rig(pass.aos - 10.0);
    TrackSettings settings;
    settings.until = pass.aos + 60.0;
    TrackSummary summary = rig.steps(set, settings);
    ASSERT_EQ(summary.passes.size(), 1u);
    EXPECT_TRUE(summary.passes[0].tracked);
    // Tracked but not complete is how a pass broken off before LOS is told from one never reached.
    EXPECT_FALSE(summary.passes[0].complete);
    EXPECT_NE(summary.endReason.find("--until"), std::string::npos);
    // Equality holds because steps() doesn't advance the clock after the step that ends the run.
    EXPECT_EQ(rig.clock.now(), pass.aos + 60.0);
    // Ending in the middle of a pass must still stop the rotator, and only once.
    EXPECT_EQ(rig.rotator.stops, 1);
}

TEST(Tracker, AStopRequestEndsTheRunWithTheRotatorStopped) {
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    Rig rig(pass.aos + 60.0);  // starts mid-pass
    std::atomic<bool> stop{false};
    rig.recorder.then = [&](const TrackStatus &s) {
        // The step that sets the flag is itself finished and recorded; the loop sees the request
        // afterwards.
        if (s.time >= pass.aos + 90.0) stop = true;
    };
    Tracker tracker(set, kStation, TrackSettings{}, rig.clock, &rig.rotator, nullptr);
    tracker.addObserver(&rig.recorder);
    const TrackSummary &summary = tracker.run(stop);
    EXPECT_EQ(summary.endReason, "interrupted");
    // Steps from AOS + 60 to AOS + 90 s, one a second with both ends included, make 31.
    EXPECT_EQ(rig.recorder.steps.size(), 31u);
    EXPECT_EQ(rig.rotator.stops, 1);
    EXPECT_TRUE(summary.passes.at(0).tracked);
    // Started mid-pass: the first command points at the satellite, no parking.
    EXPECT_GT(rig.rotator.commands.front().target.elevation, 1.0);
}

// A rotator whose antenna turns towards the last command at a fixed rate of the clock's
// time, and can seize: what a real motor does, for the pointing supervision.
class MotorRotator : public FakeRotator {
  public:
    MotorRotator(Clock &clock, double rate)
        : FakeRotator(clock, kPlain), clock_(clock), rate_(rate) {}
    bool stuck = false;
    std::optional<Pointing> answer;  // a read-back to give instead of the antenna's

    DeviceResult point(const Pointing &target) override {
        move();
        if (cancelled()) return DeviceResult::failure(DeviceResult::Status::Cancelled, "cancelled");
        DeviceResult r = FakeRotator::point(target);
        if (r) goal_ = target;
        return r;
    }
    std::optional<Pointing> readBack() override {
        move();
        if (answer) return answer;
        return antenna_;
    }

  private:
    void move() {
        const UnixTime now = clock_.now();
        const double step = stuck ? 0.0 : rate_ * (now - last_);
        last_ = now;
        auto towards = [step](double from, double to) {
            return from + std::clamp(to - from, -step, step);
        };
        antenna_ = {towards(antenna_.azimuth, goal_.azimuth),
                    towards(antenna_.elevation, goal_.elevation)};
    }
    Clock &clock_;
    double rate_;
    Pointing antenna_{}, goal_{};
    UnixTime last_ = clock_.now();
};

struct MotorRig {
    MotorRig(UnixTime start, double rate) : clock(start), rotator(clock, rate) {}
    ManualClock clock;
    MotorRotator rotator;
    Recorder recorder;
    std::optional<UnixTime> firstFault, clearedAt;

    TrackSummary run(const ElementSet &set, const TrackSettings &settings,
                     const std::function<void(UnixTime)> &before = {}) {
        Tracker tracker(set, kStation, settings, clock, &rotator, nullptr);
        tracker.addObserver(&recorder);
        for (;;) {
            if (before) before(clock.now());
            if (!tracker.step()) break;
            const TrackStatus &s = recorder.steps.back();
            if (s.pointingFault && !firstFault) firstFault = s.time;
            if (!s.pointingFault && firstFault && !clearedAt) clearedAt = s.time;
            clock.advance(settings.interval);
        }
        return *recorder.summary;
    }
};

TEST(Tracker, AMotorThatStopsMidPassIsAPointingFaultUntilItCatchesUp) {
    ElementSet set = builtin("AO-91");
    Pass pass = passesOf(set, kFrom).front();
    MotorRig rig(pass.aos - 300.0, 20.0);
    const UnixTime seize = pass.tca - 120.0, release = pass.tca + 60.0;
    TrackSummary summary = rig.run(
        set, TrackSettings{}, [&](UnixTime t) { rig.rotator.stuck = t >= seize && t < release; });
    // Raised within the time the tolerance and the slew explain, cleared once it caught up.
    ASSERT_TRUE(rig.firstFault.has_value());
    EXPECT_GT(*rig.firstFault, seize);
    EXPECT_LT(*rig.firstFault, seize + 30.0);
    ASSERT_TRUE(rig.clearedAt.has_value());
    EXPECT_GT(*rig.clearedAt, release);
    EXPECT_LT(*rig.clearedAt, release + 30.0);
    for (const TrackStatus &s : rig.recorder.steps) {
        if (!s.pointingFault) continue;
        EXPECT_FALSE(s.rotator.ok);
        EXPECT_TRUE(s.rotator.message.starts_with("pointing fault: ")) << s.rotator.message;
        EXPECT_TRUE(statusJson(s)["pointing_fault"].is_object());
    }
    const PassReport &report = summary.passes.at(0);
    EXPECT_EQ(report.pointingFaults, 1);
    EXPECT_GT(report.longestPointingFault, 100.0);
    EXPECT_NE(summaryText(summary).find("pointing faults: 1"), std::string::npos);
}

TEST(Tracker, AMotorSlowerThanThePassNeedsIsAPointingFaultAndTheSummarySaysSo) {
    ElementSet set = builtin("ISS");
    std::vector<Pass> passes = passesOf(set, kFrom);
    Pass pass = *std::max_element(passes.begin(), passes.end(), [](const Pass &a, const Pass &b) {
        return a.maxElevation < b.maxElevation;
    });
    MotorRig rig(pass.aos - 300.0, 0.3);  // a tenth of what a high pass asks at its top
    TrackSummary summary = rig.run(set, TrackSettings{});
    ASSERT_TRUE(rig.firstFault.has_value());
    const PassReport &report = summary.passes.at(0);
    EXPECT_GE(report.pointingFaults, 1);
    EXPECT_GT(report.largestFaultError, 20.0);
    // A motor fast enough never raises one.
    MotorRig fast(pass.aos - 300.0, 20.0);
    TrackSummary good = fast.run(set, TrackSettings{});
    EXPECT_FALSE(fast.firstFault.has_value());
    EXPECT_EQ(good.passes.at(0).pointingFaults, 0);
}

TEST(Tracker, AReadBackOutsideTheRangeIsShownAsAFaultNotTakenAsAPosition) {
    ElementSet set = builtin("AO-91");
    Pass pass = passesOf(set, kFrom).front();
    Rig rig(pass.aos + 30.0);
    TrackSettings settings;
    settings.until = pass.aos + 40.0;
    struct Wild : FakeRotator {
        using FakeRotator::FakeRotator;
        std::optional<Pointing> readBack() override {
            setReadBackProblem("read-back az -99999 el 99999 is outside the rotator's range");
            return std::nullopt;
        }
    } wild(rig.clock, kPlain);
    Tracker tracker(set, kStation, settings, rig.clock, &wild, nullptr);
    tracker.addObserver(&rig.recorder);
    while (tracker.step())
        rig.clock.advance(1.0);
    const TrackStatus &s = rig.recorder.steps.back();
    EXPECT_FALSE(s.readBack.has_value());
    EXPECT_FALSE(s.pointingError.has_value());
    EXPECT_FALSE(s.rotator.ok);
    EXPECT_NE(summaryText(*rig.recorder.summary).find("outside the rotator's range"),
              std::string::npos);
}

// A transceiver that takes every setting but holds another frequency (a knob turned, a
// band limit): its read-back shows it as a tuning fault, which clears when it holds again.
TEST(Tracker, ATransceiverHoldingAnotherFrequencyIsATuningFault) {
    struct Drifting : FakeTransceiver {
        using FakeTransceiver::FakeTransceiver;
        double off = 0.0;
        std::optional<double> frequency(Vfo vfo) override {
            std::optional<double> hz = FakeTransceiver::frequency(vfo);
            return hz ? std::optional(*hz + off) : hz;
        }
    };
    ElementSet set = builtin("AO-91");
    Pass pass = passesOf(set, kFrom).front();
    Rig rig(pass.aos + 10.0);
    Drifting radio(rig.clock);
    TrackSettings settings = dopplerSettings();
    settings.until = pass.aos + 130.0;
    Tracker tracker(set, kStation, settings, rig.clock, &rig.rotator, &radio);
    tracker.addObserver(&rig.recorder);
    while (tracker.step()) {
        rig.clock.advance(1.0);
        radio.off =
            rig.clock.now() >= pass.aos + 40.0 && rig.clock.now() < pass.aos + 80.0 ? 500 : 0;
    }
    std::optional<UnixTime> raised, cleared;
    for (const TrackStatus &s : rig.recorder.steps) {
        if (s.tuningFault && !raised) raised = s.time;
        if (!s.tuningFault && raised && !cleared) cleared = s.time;
        if (s.tuningFault) {
            EXPECT_FALSE(s.transceiver.ok);
            EXPECT_NEAR(s.tuningFault->error, 500.0, 1.0);
        }
    }
    ASSERT_TRUE(raised && cleared);
    EXPECT_LT(*raised, pass.aos + 55.0);
    EXPECT_LT(*cleared, pass.aos + 90.0);
    EXPECT_EQ(rig.recorder.summary->passes.at(0).tuningFaults, 1);
}

TEST(Tracker, CtrlCIsNeitherADeviceErrorNorPartOfThePointingError) {
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    MotorRig rig(pass.aos + 60.0, 20.0);
    std::atomic<bool> stop{false};
    // The operator stops it: the rotator's move is cut short (the signal cancels it) and
    // the antenna is left where it was, far from the satellite.
    rig.recorder.then = [&](const TrackStatus &s) {
        if (s.time < pass.aos + 90.0) return;
        rig.rotator.cancel();
        rig.rotator.stuck = true;
        stop = true;
    };
    Tracker tracker(set, kStation, TrackSettings{}, rig.clock, &rig.rotator, nullptr);
    tracker.addObserver(&rig.recorder);
    const TrackSummary &summary = tracker.run(stop);
    EXPECT_TRUE(summary.interrupted);
    const PassReport &report = summary.passes.at(0);
    EXPECT_TRUE(report.errors.empty()) << report.errors.begin()->first;
    EXPECT_EQ(report.pointingFaults, 0);
    EXPECT_NE(summaryText(summary).find("device errors: none"), std::string::npos);
}

TEST(Tracker, AGeostationarySatelliteIsTrackedFromNowToTheEndTime) {
    ElementSet set = builtin("METEOSAT");
    Rig rig(kFrom);
    TrackSettings settings = dopplerSettings();
    settings.until = kFrom + 600.0;  // ten minutes
    TrackSummary summary = rig.steps(set, settings);
    ASSERT_EQ(summary.passes.size(), 1u);
    const PassReport &report = summary.passes[0];
    EXPECT_TRUE(report.neverSets);
    EXPECT_TRUE(report.tracked);
    EXPECT_NE(summary.endReason.find("--until"), std::string::npos);
    EXPECT_EQ(summary.steps, 601);
    // Pointed at once, then only on a drift beyond the step (none in ten minutes).
    ASSERT_FALSE(rig.rotator.commands.empty());
    EXPECT_EQ(rig.rotator.commands.front().time, kFrom);
    EXPECT_GT(rig.rotator.commands.front().target.elevation, 20.0);
    EXPECT_LE(rig.rotator.commands.size(), 2u);
    // Tuned for the Doppler, small but not nil.
    ASSERT_TRUE(report.downlinkLow.has_value());
    EXPECT_LT(std::abs(*report.downlinkLow - kDownlink), 100.0);
    const TrackStatus &first = rig.recorder.steps.front();
    EXPECT_NE(first.rangeRate, 0.0);
    EXPECT_EQ(*first.downlink, std::round(receivedDownlink(kDownlink, first.rangeRate)));
    for (const TrackStatus &s : rig.recorder.steps) {
        if (s.time < kFrom + 600.0) {
            EXPECT_EQ(s.phase, TrackPhase::Tracking) << formatUtc(s.time);
        }
    }
}

// The documented rule for grazing passes: a pass counts when its highest elevation reaches
// the minimum and it is above it at two steps at least; shorter, it is skipped whole.
TEST(Tracker, AGrazingPassTooShortForTwoStepsIsSkippedWholeNeverHalfPlanned) {
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    TrackSettings settings;
    settings.interval = 60.0;
    settings.minElevation = pass.maxElevation - 0.05;  // above it for a few seconds
    settings.searchDays = 0.5;
    Rig rig(pass.aos - 600.0);
    Tracker tracker(set, kStation, settings, rig.clock, &rig.rotator, nullptr);
    tracker.addObserver(&rig.recorder);
    tracker.step();
    for (const PassReport &planned : rig.recorder.planned) {
        EXPECT_GT(std::abs(planned.pass.aos - pass.aos), 60.0) << "the grazing pass was planned";
        EXPECT_GE(planned.pass.maxElevation, settings.minElevation);
    }
    // With steps close enough it is followed.
    settings.interval = 1.0;
    Rig fine(pass.aos - 600.0);
    Tracker close(set, kStation, settings, fine.clock, &fine.rotator, nullptr);
    close.addObserver(&fine.recorder);
    close.step();
    ASSERT_FALSE(fine.recorder.planned.empty());
    EXPECT_NEAR(fine.recorder.planned.front().pass.aos, pass.aos, 1.0);
}

// A wall clock stepped back by two hours mid-run: the schedule runs on the monotonic clock,
// so the steps go on, each with the civil time of its moment, and the jump is logged.
TEST(Tracker, AWallClockSteppedBackNeitherFreezesTheStepsNorHidesTheJump) {
    struct SteppedWallClock final : Clock {
        explicit SteppedWallClock(UnixTime start) : mono(start) {}
        UnixTime now() const override { return mono.now() + offset; }
        double monotonic() const override { return mono.now(); }
        void sleepUntil(UnixTime t) override { mono.sleepUntil(t - offset); }
        void sleepUntilMonotonic(double m) override { mono.sleepUntil(m); }
        ManualClock mono;
        double offset = 0.0;
    };
    ElementSet set = builtin("ISS");
    Pass pass = passesOf(set, kFrom).front();
    SteppedWallClock clock(pass.aos + 30.0);
    FakeRotator rotator(clock, kPlain);
    Recorder recorder;
    std::atomic<bool> stop{false};
    recorder.then = [&](const TrackStatus &) {
        if (recorder.steps.size() == 10) clock.offset = -7200.0;
        if (recorder.steps.size() == 40) stop = true;
    };
    TrackSettings settings;
    settings.searchDays = 1.0;
    Tracker tracker(set, kStation, settings, clock, &rotator, nullptr);
    tracker.addObserver(&recorder);
    const TrackSummary &summary = tracker.run(stop);
    ASSERT_EQ(recorder.steps.size(), 40u);  // not frozen for two hours
    EXPECT_EQ(summary.lateSteps, 0);
    EXPECT_EQ(summary.clockJumps, 1);
    ASSERT_TRUE(recorder.steps[10].clockJump.has_value());
    EXPECT_NEAR(*recorder.steps[10].clockJump, -7200.0, 1e-6);
    EXPECT_NEAR(recorder.steps[11].time, recorder.steps[10].time + 1.0, 1e-6);
    EXPECT_FALSE(recorder.steps[11].clockJump.has_value());
}

}  // namespace
}  // namespace gstation
