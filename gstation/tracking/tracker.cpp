#include "tracking/tracker.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "prediction/passes.h"
#include "tracking/doppler.h"

namespace gstation {
namespace {

constexpr double kPlanStep = 2.0;            // s between the points a pass is planned on
constexpr std::size_t kDistinctErrors = 16;  // kept per pass; later kinds are counted together
constexpr const char *kOtherErrors = "(other errors)";
// A step counts as late when it starts this many intervals after the one before.
constexpr double kLateFactor = 1.5;
// A difference between the wall clock's and the monotonic clock's advance beyond this is a
// step of the wall clock, logged.
constexpr double kClockJump = 2.0;
// The transceiver is asked what it holds every this many steps.
constexpr int kTuningCheckEvery = 5;
// A satellite that never sets is planned on points this far apart at least.
constexpr double kSteadyPlanPoints = 2000.0;

std::size_t vfoIndex(Vfo vfo) {
    return vfo == Vfo::Downlink ? 0 : 1;
}

void widen(std::optional<double> &low, std::optional<double> &high, double hz) {
    low = low ? std::min(*low, hz) : hz;
    high = high ? std::max(*high, hz) : hz;
}

}  // namespace

std::string_view trackPhaseName(TrackPhase phase) {
    switch (phase) {
        case TrackPhase::Waiting:
            return "waiting";
        case TrackPhase::Parking:
            return "parking";
        case TrackPhase::Tracking:
            return "tracking";
        case TrackPhase::Ended:
            return "ended";
    }
    return "?";
}

Tracker::Tracker(const ElementSet &set, const Station &station, const TrackSettings &settings,
                 Clock &clock, RotatorDevice *rotator, Transceiver *transceiver)
    : set_(set),
      station_(station),
      settings_(settings),
      clock_(clock),
      rotator_(rotator),
      transceiver_(transceiver),
      satellite_(set, station) {
    summary_.satellite = set.label();
    rotatorState_.present = rotator != nullptr;
    transceiverState_.present = transceiver != nullptr;
    if (settings_.transponder) dial_.emplace(*settings_.transponder, settings_.linear);
}

bool Tracker::step() {
    if (ended_) return false;
    // The civil time from the wall clock each step; lateness and jumps on the monotonic one.
    const UnixTime t = clock_.now();
    const double mono = clock_.monotonic();
    TrackStatus s;
    s.time = t;
    s.satellite = summary_.satellite;
    if (lastStep_) {
        const double elapsed = mono - *lastMonotonic_;
        s.late = elapsed > kLateFactor * settings_.interval;
        const double jump = (t - *lastStep_) - elapsed;
        if (std::abs(jump) > kClockJump) {
            s.clockJump = jump;
            ++summary_.clockJumps;
        }
    }
    lastStep_ = t;
    lastMonotonic_ = mono;
    ++summary_.steps;
    if (s.late) ++summary_.lateSteps;
    if (settings_.until && t >= *settings_.until) {
        finish("the end time (--until) was reached");
        return false;
    }
    if (!ensurePass(t)) return false;
    fillLook(s, t);
    const Pass &pass = current_->report.pass;
    if (t >= pass.aos && s.elevation >= settings_.minElevation) {
        s.phase = TrackPhase::Tracking;
        current_->report.tracked = true;
        if (!firstTracked_) firstTracked_ = t;
        current_->report.trackedSeconds = t - *firstTracked_;
        // The transceiver first: its exchanges are short and its frequencies must be those
        // of this instant to the hertz, while an A/D rotator may drive for a minute.
        tuneTransceiver(s);
        pointRotator(s);
    } else {
        s.phase = TrackPhase::Waiting;
        if (pass.aos - t <= settings_.parkLead) park(s);
    }
    s.rotator = rotatorState_;
    s.transceiver = transceiverState_;
    readRotator(s);
    s.commanded = commanded_;
    supervisePointing(s);
    s.downlinkSent = sent_[0];
    s.uplinkSent = sent_[1];
    if (s.phase == TrackPhase::Tracking) readTransceiver(s);
    notify(s);
    return true;
}

// Closes the pass once it is over, counts it, and plans the next; false when the tracking
// has ended.
bool Tracker::ensurePass(UnixTime t) {
    if (current_) {
        Pass &p = current_->report.pass;
        double el = satellite_.at(t).Elevation;  // a copy: the record is packed
        if (current_->report.neverSets && t > p.los && el >= settings_.minElevation) {
            p.los = t + settings_.searchDays * 86400.0;  // still up: on to Ctrl-C or --until
            return true;
        }
        bool over = t > p.los || (t > p.tca && el < settings_.minElevation);
        if (!over) return true;
        current_->report.complete = current_->report.tracked;
        for (TrackObserver *o : observers_)
            o->onPassEnded(current_->report, passNumber_);
        closePass();
        if (static_cast<int>(summary_.passes.size()) >= settings_.passes) {
            finish(fmt::format("{} pass{} tracked", summary_.passes.size(),
                               summary_.passes.size() == 1 ? "" : "es"));
            return false;
        }
    }
    return planNextPass(t);
}

// The pass to follow from t: the one in progress or the next whose part above the minimum
// lasts about a step interval at least (a shorter, grazing one could not be followed: it is
// skipped whole); a
// satellite up for the whole window (geostationary) as one pass from t to the window's end.
std::optional<Pass> Tracker::nextPass(UnixTime t, UnixTime to, bool &neverSets) {
    PassResult found = findSatellitePasses(set_, 0, station_, t, to);
    neverSets = false;
    for (const SteadySatellite &steady : found.steady) {
        double el = satellite_.at(t).Elevation;
        if (!steady.alwaysUp || el < settings_.minElevation) continue;
        neverSets = true;
        Pass p;
        p.aos = p.tca = t;
        p.los = to;
        p.maxElevation = steady.maxElevation;
        p.aosAzimuth = p.tcaAzimuth = p.losAzimuth = foldAzimuth(satellite_.at(t).Azimuth);
        p.risesBeforeWindow = p.setsAfterWindow = true;
        return p;
    }
    for (const Pass &p : found.passes) {
        if (p.los <= t || p.maxElevation < settings_.minElevation) continue;
        // Above the minimum at three instants half an interval apart: about an interval at
        // least. Bounded: at most 100000 instants looked at, however long the pass.
        const double step = std::max(settings_.interval * 0.5, p.duration() / 100000.0);
        int above = 0;
        for (UnixTime at = std::max(p.aos, t); at <= p.los && above < 3; at += step) {
            if (satellite_.at(at).Elevation >= settings_.minElevation) ++above;
        }
        if (above >= 3) return p;
    }
    return std::nullopt;
}

bool Tracker::planNextPass(UnixTime t) {
    UnixTime to = t + settings_.searchDays * 86400.0;
    if (settings_.until) to = std::min(to, *settings_.until);
    bool neverSets = false;
    std::optional<Pass> next = nextPass(t, to, neverSets);
    if (!next) {
        summary_.noPass = true;
        finish(
            fmt::format("no pass above {:g} deg before {}", settings_.minElevation, formatUtc(to)));
        return false;
    }
    CurrentPass c;
    c.report.pass = *next;
    c.report.neverSets = neverSets;
    Pass remaining = *next;
    remaining.aos = std::max(remaining.aos, t);
    double step = std::max(kPlanStep, remaining.duration() / kSteadyPlanPoints);
    std::vector<SkyPoint> track = passTrack(set_, station_, remaining, step);
    std::erase_if(track, [&](const SkyPoint &p) { return p.elevation < settings_.minElevation; });
    if (track.empty()) track.push_back({remaining.tca, next->tcaAzimuth, next->maxElevation});
    if (rotator_) {
        c.report.plan = planPass(track, rotator_->limits());
        c.frame.emplace(c.report.plan, rotator_->limits());
    } else {
        c.report.plan.explanation = "no rotator";
    }
    noteFrequencies(c, remaining.aos);
    current_ = std::move(c);
    firstTracked_.reset();
    ++passNumber_;
    for (TrackObserver *o : observers_)
        o->onPassPlanned(current_->report, passNumber_);
    return true;
}

// For the pass header: the frequencies asked for and those the Doppler makes of them at AOS.
void Tracker::noteFrequencies(CurrentPass &c, UnixTime at) {
    double rate = satellite_.at(at).RangeRate;
    c.report.downlinkNominal = settings_.downlink;
    c.report.uplinkNominal = settings_.uplink;
    if (settings_.downlink)
        c.report.downlinkAtAos = std::round(receivedDownlink(*settings_.downlink, rate));
    if (settings_.uplink)
        c.report.uplinkAtAos = std::round(transmittedUplink(*settings_.uplink, rate));
}

void Tracker::closePass() {
    summary_.passes.push_back(std::move(current_->report));
    current_.reset();
    commanded_.reset();  // the next pass starts with a fresh command
}

void Tracker::fillLook(TrackStatus &s, UnixTime t) {
    const SatelliteRecord &r = satellite_.at(t);
    s.passNumber = passNumber_;
    s.pass = current_->report.pass;
    s.azimuth = foldAzimuth(r.Azimuth);
    s.elevation = r.Elevation;
    s.range = r.Range;
    s.rangeRate = r.RangeRate;
    if (settings_.downlink) {
        s.downlink = settings_.dopplerUplinkOnly
                         ? *settings_.downlink
                         : std::round(receivedDownlink(*settings_.downlink, s.rangeRate));
    }
    if (settings_.uplink) s.uplink = std::round(transmittedUplink(*settings_.uplink, s.rangeRate));
    fillLinear(s);
}

// Before AOS: the rotator to the plan's start, at elevation 0 (180 for a flipped pass).
void Tracker::park(TrackStatus &s) {
    if (!rotator_ || current_->parked) return;
    s.phase = TrackPhase::Parking;
    const PassPlan &plan = current_->report.plan;
    double el = plan.rule == PlanRule::Flipped ? 180.0 : 0.0;
    Pointing target = rotator_->limits().clamp({plan.start.azimuth, el});
    s.target = target;
    DeviceResult r = [&] {
        ClockRunning moving(clock_);
        return rotator_->point(target);
    }();
    ++current_->report.rotatorCommands;
    s.pointed = true;
    if (r.ok()) {
        current_->parked = true;
        commanded_ = target;
    }
    noteError(s, "rotator", r);
}

void Tracker::pointRotator(TrackStatus &s) {
    if (!rotator_) return;
    Pointing target = current_->frame->target(s.azimuth, s.elevation);
    s.target = target;
    bool moved = !commanded_ ||
                 std::abs(target.azimuth - commanded_->azimuth) > settings_.rotatorStep ||
                 std::abs(target.elevation - commanded_->elevation) > settings_.rotatorStep;
    if (!moved) return;
    DeviceResult r = [&] {
        ClockRunning moving(clock_);
        return rotator_->point(target);
    }();
    ++current_->report.rotatorCommands;
    s.pointed = true;
    // A failed command is sent again next step, whatever the deadband.
    if (r.ok()) {
        commanded_ = target;
    } else {
        commanded_.reset();
    }
    noteError(s, "rotator", r);
}

void Tracker::readRotator(TrackStatus &s) {
    if (!rotator_ || !rotator_->canReadBack()) return;
    s.readBack = rotator_->readBack();
    if (!s.readBack && !rotator_->readBackProblem().empty()) {
        // A read-back that is no reading (out of the rotator's range, an empty bus): shown
        // as the rotator's fault, never as a position.
        s.rotator.ok = false;
        s.rotator.message = rotator_->readBackProblem();
        std::string text = "rotator: " + s.rotator.message;
        s.errors.push_back(text);
        if (current_) ++current_->report.errors[text];
    }
    // After Ctrl-C the antenna stops where it is: that is not a pointing error.
    if (!s.readBack || s.phase != TrackPhase::Tracking || rotator_->cancelled()) return;
    // Against the satellite at the instant of the reading: an A/D rotator drives before it
    // returns, and a slow one reads back long after the step's instant.
    const SatelliteRecord &r = satellite_.at(clock_.now());
    const double azimuth = foldAzimuth(r.Azimuth), elevation = r.Elevation;
    s.pointingError = angleBetween(*s.readBack, {azimuth, elevation});
    PointingFrame frame = *current_->frame;  // a copy: the loop's frame keeps its own unfolding
    readingTarget_ = frame.target(azimuth, elevation);
    auto &largest = current_->report.largestPointingError;
    largest = std::max(largest.value_or(0.0), *s.pointingError);
}

// The antenna away from the command for longer than the slew from where it was when it
// went away explains is a pointing fault: in the rotator's state (the status line, the log,
// the dashboard) and the pass's summary. It clears when the antenna is within the tolerance.
void Tracker::supervisePointing(TrackStatus &s) {
    // The reference: where the antenna should be at the reading while tracking, else the
    // last command (the park).
    std::optional<Pointing> wanted = s.phase == TrackPhase::Tracking ? readingTarget_ : commanded_;
    readingTarget_.reset();
    if (!s.readBack || !wanted || rotator_->cancelled()) return;
    const double error = angleBetween(*s.readBack, *wanted);
    if (error <= settings_.pointingTolerance) {
        awaySince_.reset();
        faultRaised_ = false;
        return;
    }
    if (!awaySince_) {
        awaySince_ = s.time;
        awayError_ = error;
    }
    awayError_ = std::max(awayError_, error);
    const double away = s.time - *awaySince_;
    const double explained = awayError_ / settings_.slewRate + 2.0 * settings_.interval;
    if (away <= explained) return;
    if (!faultRaised_ && current_) ++current_->report.pointingFaults;
    faultRaised_ = true;
    s.pointingFault = Fault{error, away};
    if (current_) {
        PassReport &rep = current_->report;
        rep.longestPointingFault = std::max(rep.longestPointingFault, away);
        rep.largestFaultError = std::max(rep.largestFaultError, error);
    }
    s.rotator.ok = false;
    s.rotator.message =
        fmt::format("pointing fault: {:.1f} deg from the command for {:.0f} s", error, away);
}

// What the transceiver holds after this step's tuning, for the status line and the tuning
// supervision; not asked while it fails (each question would wait for its time-out).
void Tracker::readTransceiver(TrackStatus &s) {
    if (!transceiver_ || !transceiverState_.ok) return;
    // Every few steps: each question is an exchange on the line, as long as a setting.
    if (summary_.steps % kTuningCheckEvery != 0) return;
    if (settings_.downlink) s.downlinkHeld = transceiver_->frequency(Vfo::Downlink);
    if (settings_.uplink) s.uplinkHeld = transceiver_->frequency(Vfo::Uplink);
    superviseTuning(s);
}

// A read-back that differs from what was set, on two checks running, is a tuning fault.
void Tracker::superviseTuning(TrackStatus &s) {
    double worst = 0.0;
    if (s.downlinkHeld && s.downlinkSent) worst = std::abs(*s.downlinkHeld - *s.downlinkSent);
    if (s.uplinkHeld && s.uplinkSent)
        worst = std::max(worst, std::abs(*s.uplinkHeld - *s.uplinkSent));
    if (worst <= settings_.tuningTolerance) {
        mistunedSince_.reset();
        tuningRaised_ = false;
        return;
    }
    if (!mistunedSince_) mistunedSince_ = s.time;
    const double away = s.time - *mistunedSince_;
    if (away < settings_.interval * kTuningCheckEvery) return;
    if (!tuningRaised_ && current_) ++current_->report.tuningFaults;
    tuningRaised_ = true;
    s.tuningFault = Fault{worst, away};
    s.transceiver.ok = false;
    s.transceiver.message =
        fmt::format("holds a frequency {:.0f} Hz from the one set, for {:.0f} s", worst, away);
}

// Under a paced simulated clock the wait for an AOS far ahead is skipped (the step before
// showed the countdown): the time moves on to shortly before the rotator is to be parked.
void Tracker::skipSimulatedWait(double nextStep) {
    if (!clock_.paced() || !current_ || ended_) return;
    const UnixTime wake = current_->report.pass.aos - settings_.parkLead - settings_.interval;
    if (wake <= nextStep) return;
    TrackStatus s;
    s.time = clock_.now();
    s.satellite = summary_.satellite;
    s.passNumber = passNumber_;
    s.pass = current_->report.pass;
    s.skippedTo = wake;
    s.rotator = rotatorState_;
    s.transceiver = transceiverState_;
    fillLook(s, s.time);
    notify(s);
    clock_.skipTo(wake);
    lastStep_ = lastMonotonic_ = std::nullopt;
}

// The mode and the tone once at AOS, then each frequency that moved by more than the step.
// A transceiver that does not answer is tried again next step; the rest of this step's
// commands are then left out, so that one step waits on it once. A mode or tone the
// transceiver refuses is reported once and the tracking goes on without it.
void Tracker::tuneTransceiver(TrackStatus &s) {
    if (!transceiver_) return;
    if (!setModes(s) || !setTone(s)) return;
    if (dial_) {
        tuneLinear(s);
        return;
    }
    if (transceiver_->singleVfo()) {
        tuneSingleVfo(s);
        return;
    }
    if (s.downlink && !sendFrequency(s, Vfo::Downlink, *s.downlink)) return;
    if (s.uplink) sendFrequency(s, Vfo::Uplink, *s.uplink);
}

// A simplex satellite: the one VFO on the uplink while transmitting, else on the downlink.
void Tracker::tuneSingleVfo(TrackStatus &s) {
    std::optional<bool> transmitting;
    if (s.uplink) transmitting = transceiver_->transmitting();
    if (s.uplink && !transmitting && !transmitStateUnread_) {
        transmitStateUnread_ = true;
        noteError(s, "transceiver",
                  DeviceResult::failure(DeviceResult::Status::NotAvailable,
                                        "the transmit state cannot be read: tuned for receiving"));
    }
    const bool up = transmitting.value_or(false) || !s.downlink;
    const std::optional<double> hz = up ? s.uplink : s.downlink;
    if (!hz) return;
    std::optional<double> &sent = sent_[vfoIndex(Vfo::Downlink)];
    if (sent && std::abs(*hz - *sent) <= settings_.dopplerStep) return;
    DeviceResult r = transceiver_->setFrequency(Vfo::Downlink, *hz);
    ++current_->report.transceiverCommands;
    noteError(s, "transceiver", r);
    sent = r.ok() ? hz : std::nullopt;
    if (!r.ok()) return;
    PassReport &rep = current_->report;
    if (up) {
        widen(rep.uplinkLow, rep.uplinkHigh, *hz);
    } else {
        widen(rep.downlinkLow, rep.downlinkHigh, *hz);
    }
}

// A linear transponder: the knob's VFO read back first; a turn of the operator's moves the
// point, and both ends are then tuned to it (the VFO the radio couples itself left alone).
void Tracker::tuneLinear(TrackStatus &s) {
    const Vfo knob = settings_.linear.knob == Knob::Downlink ? Vfo::Downlink : Vfo::Uplink;
    std::optional<double> &last = sent_[vfoIndex(knob)];
    // Only a set that was confirmed makes the reading count (last is reset when one fails).
    const std::optional<double> reading = last ? transceiver_->frequency(knob) : std::nullopt;
    const double pointBefore = dial_->point();
    const bool turned = dial_->observe(reading, last, s.rangeRate);
    if (turned) last = reading;  // the radio is there now: the deadband counts from it
    fillLinear(s);
    s.linear->turned = turned;
    s.linear->moved = dial_->point() - pointBefore;
    const LinearFrequencies f = dial_->frequencies(s.rangeRate);
    for (Vfo vfo : {Vfo::Downlink, Vfo::Uplink}) {
        if (!(vfo == Vfo::Downlink ? f.writeDownlink : f.writeUplink)) continue;
        const double hz = *(vfo == Vfo::Downlink ? s.downlink : s.uplink);
        const std::optional<double> before = sent_[vfoIndex(vfo)];
        const bool ok = sendFrequency(s, vfo, hz);
        // Sent, or failed and perhaps arriving yet: either way its echo is no turn.
        if (vfo == knob && (!ok || sent_[vfoIndex(vfo)] != before)) dial_->noteSet(hz);
        if (!ok) return;
    }
}

// The point, the passband and the offsets for the status; the step's frequencies from it.
void Tracker::fillLinear(TrackStatus &s) const {
    if (!dial_) return;
    const LinearFrequencies f = dial_->frequencies(s.rangeRate);
    s.downlink = std::round(f.downlink);
    s.uplink = std::round(f.uplink);
    LinearStatus &l = s.linear.emplace();
    l.transponder = dial_->transponder();
    l.point = dial_->point();
    l.uplinkPoint = dial_->transponder().uplinkFor(l.point);
    l.downlinkOffset = settings_.linear.downlinkOffset;
    l.uplinkOffset = settings_.linear.uplinkOffset;
    l.turns = dial_->turns();
    l.outside = dial_->outside();
    if (l.outside) {
        l.warning = settings_.linear.allowOutside ? "the point is outside the passband"
                                                  : "the point is held at the passband's edge";
    }
}

bool Tracker::setModes(TrackStatus &s) {
    if (!settings_.mode || current_->modeSet) return true;
    for (Vfo vfo : {Vfo::Downlink, Vfo::Uplink}) {
        if (!(vfo == Vfo::Downlink ? settings_.downlink : settings_.uplink)) continue;
        DeviceResult r = transceiver_->setMode(vfo, *settings_.mode);
        ++current_->report.transceiverCommands;
        noteError(s, "transceiver", r);
        // Tried again next step only when the transceiver did not answer; a refusal stays,
        // and a radio that cannot set a mode is not asked again for the other VFO.
        if (r.status == DeviceResult::Status::NotAnswering) return false;
        if (r.status == DeviceResult::Status::NotAvailable) break;
    }
    current_->modeSet = true;
    return true;
}

bool Tracker::setTone(TrackStatus &s) {
    if (!settings_.tone || current_->toneSet) return true;
    DeviceResult r = transceiver_->setTone(Vfo::Uplink, *settings_.tone);
    ++current_->report.transceiverCommands;
    noteError(s, "transceiver", r);
    if (r.status == DeviceResult::Status::NotAnswering) return false;
    current_->toneSet = true;
    return true;
}

bool Tracker::sendFrequency(TrackStatus &s, Vfo vfo, double hz) {
    std::optional<double> &sent = sent_[vfoIndex(vfo)];
    if (sent && std::abs(hz - *sent) <= settings_.dopplerStep) return true;
    DeviceResult r = transceiver_->setFrequency(vfo, hz);
    ++current_->report.transceiverCommands;
    noteError(s, "transceiver", r);
    if (!r.ok()) {
        sent.reset();
        // Only a transceiver that did not answer holds up the rest of the step; a VFO it
        // cannot tune leaves the other one tuned.
        return r.status != DeviceResult::Status::NotAnswering;
    }
    sent = hz;
    PassReport &rep = current_->report;
    if (vfo == Vfo::Downlink) {
        widen(rep.downlinkLow, rep.downlinkHigh, hz);
    } else {
        widen(rep.uplinkLow, rep.uplinkHigh, hz);
    }
    return true;
}

void Tracker::noteError(TrackStatus &s, const std::string &device, const DeviceResult &result) {
    // A move cut short by Ctrl-C is the operator's doing, no device's fault.
    if (result.status == DeviceResult::Status::Cancelled) return;
    DeviceState &state = device == "rotator" ? rotatorState_ : transceiverState_;
    state.ok = result.ok();
    state.message = result.message;
    if (result.ok()) return;
    std::string text = fmt::format("{}: {}", device, result.message);
    auto &errors = current_->report.errors;
    // A command the device cannot carry is reported once a pass, not at every step.
    const bool refusedBefore =
        result.status == DeviceResult::Status::NotAvailable && errors.contains(text);
    if (refusedBefore) return;
    s.errors.push_back(text);
    if (!errors.contains(text) && errors.size() >= kDistinctErrors) text = kOtherErrors;
    ++errors[text];
}

void Tracker::notify(const TrackStatus &s) {
    for (TrackObserver *o : observers_)
        o->onStep(s);
}

const TrackSummary &Tracker::run(const std::atomic<bool> &stop) {
    while (!ended_ && !stop.load()) {
        // Scheduled on the monotonic clock: a step of the wall clock neither stops the
        // loop nor makes it race.
        const double started = clock_.monotonic();
        if (!step()) break;
        // No catching up: after an overrun the next step is for the time it starts.
        const double next = started + settings_.interval;
        skipSimulatedWait(next);
        if (!stop.load() && clock_.monotonic() < next) clock_.sleepUntilMonotonic(next);
    }
    summary_.interrupted = !ended_;
    return finish("interrupted");
}

const TrackSummary &Tracker::finish(const std::string &reason) {
    if (ended_) return summary_;
    ended_ = true;
    if (current_) {
        if (current_->report.tracked || current_->report.rotatorCommands > 0) {
            summary_.passes.push_back(std::move(current_->report));
        }
        current_.reset();
    }
    if (rotator_) {
        // Parked when asked (a cancelled run only stops: a park would be refused anyway).
        const bool park = settings_.parkAtEnd && !rotator_->cancelled();
        DeviceResult r = park ? rotator_->park() : rotator_->stop();
        if (!r.ok() && r.status != DeviceResult::Status::NotAvailable) {
            summary_.endReason = fmt::format("{}; {} the rotator failed: {}", reason,
                                             park ? "parking" : "stopping", r.message);
        }
    }
    if (summary_.endReason.empty()) summary_.endReason = reason;
    for (TrackObserver *o : observers_)
        o->onEnd(summary_);
    return summary_;
}

}  // namespace gstation
