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
    const UnixTime t = clock_.now();
    TrackStatus s;
    s.time = t;
    s.satellite = summary_.satellite;
    s.late = lastStep_ && t > *lastStep_ + kLateFactor * settings_.interval;
    lastStep_ = t;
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
        // The transceiver first: its exchanges are short and its frequencies must be those
        // of this instant to the hertz, while an A/D rotator may drive for a minute.
        tuneTransceiver(s);
        pointRotator(s);
    } else {
        s.phase = TrackPhase::Waiting;
        if (pass.aos - t <= settings_.parkLead) park(s);
    }
    readRotator(s);
    s.commanded = commanded_;
    s.downlinkSent = sent_[0];
    s.uplinkSent = sent_[1];
    s.rotator = rotatorState_;
    s.transceiver = transceiverState_;
    notify(s);
    return true;
}

// Closes the pass once it is over, counts it, and plans the next; false when the tracking
// has ended.
bool Tracker::ensurePass(UnixTime t) {
    if (current_) {
        const Pass &p = current_->report.pass;
        double el = satellite_.at(t).Elevation;  // a copy: the record is packed
        bool over = t > p.los || (t > p.tca && el < settings_.minElevation);
        if (!over) return true;
        current_->report.complete = current_->report.tracked;
        closePass();
        if (static_cast<int>(summary_.passes.size()) >= settings_.passes) {
            finish(fmt::format("{} pass{} tracked", summary_.passes.size(),
                               summary_.passes.size() == 1 ? "" : "es"));
            return false;
        }
    }
    return planNextPass(t);
}

bool Tracker::planNextPass(UnixTime t) {
    UnixTime to = t + settings_.searchDays * 86400.0;
    if (settings_.until) to = std::min(to, *settings_.until);
    PassResult found = findSatellitePasses(set_, 0, station_, t, to);
    auto next = std::find_if(found.passes.begin(), found.passes.end(), [&](const Pass &p) {
        return p.los > t && p.maxElevation >= settings_.minElevation;
    });
    if (next == found.passes.end()) {
        summary_.noPass = true;
        finish(
            fmt::format("no pass above {:g} deg before {}", settings_.minElevation, formatUtc(to)));
        return false;
    }
    CurrentPass c;
    c.report.pass = *next;
    Pass remaining = *next;
    remaining.aos = std::max(remaining.aos, t);
    std::vector<SkyPoint> track = passTrack(set_, station_, remaining, kPlanStep);
    std::erase_if(track, [&](const SkyPoint &p) { return p.elevation < settings_.minElevation; });
    if (track.empty()) track.push_back({remaining.tca, next->tcaAzimuth, next->maxElevation});
    if (rotator_) {
        c.report.plan = planPass(track, rotator_->limits());
        c.frame.emplace(c.report.plan, rotator_->limits());
    } else {
        c.report.plan.explanation = "no rotator";
    }
    current_ = std::move(c);
    ++passNumber_;
    for (TrackObserver *o : observers_)
        o->onPassPlanned(current_->report, passNumber_);
    return true;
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
    DeviceResult r = rotator_->point(target);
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
    DeviceResult r = rotator_->point(target);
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
    if (!s.readBack || s.phase != TrackPhase::Tracking) return;
    s.pointingError = angleBetween(*s.readBack, {s.azimuth, s.elevation});
    auto &largest = current_->report.largestPointingError;
    largest = std::max(largest.value_or(0.0), *s.pointingError);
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
        const UnixTime started = clock_.now();
        if (!step()) break;
        // No catching up: after an overrun the next step is for the time it starts.
        const UnixTime next = started + settings_.interval;
        if (!stop.load() && clock_.now() < next) clock_.sleepUntil(next);
    }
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
