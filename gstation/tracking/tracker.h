// The tracking loop: every interval it computes where the satellite is at that instant, and
// while it is up points the rotator and keeps the transceiver on the Doppler-corrected
// frequencies; before each pass it plans the pass and parks the rotator at its start.
// No terminal or command-line code here: the front ends watch it through TrackObserver.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/clock.h"
#include "devices/rotator_device.h"
#include "devices/transceiver.h"
#include "elements/record_mapping.h"
#include "tracking/track_status.h"
#include "tracking/transponder.h"

namespace gstation {

struct TrackSettings {
    double interval = 1.0;      // s between the steps
    double minElevation = 0.0;  // deg: the satellite counts as up above this
    double rotatorStep = 1.0;   // deg: a new target is sent only when it moved more than this
    double dopplerStep = 10.0;  // Hz: a frequency is sent only when it moved more than this
    std::optional<double> downlink, uplink;  // Hz at the satellite
    std::optional<Mode> mode;                // set once at AOS on the VFOs in use
    std::optional<double> tone;              // Hz: CTCSS set once at AOS on the uplink VFO
    int passes = 1;                          // end after this many passes
    std::optional<UnixTime> until;           // or at this instant, whichever comes first
    double parkLead = 120.0;                 // s before AOS the rotator goes to the start
    double searchDays = 3.0;                 // how far ahead the next pass is looked for
    // Pointing supervision: the antenna counts as following while its read-back lies within
    // this of the command; further away for longer than the slew at `slewRate` explains
    // (plus two intervals) is a pointing fault.
    double pointingTolerance = 5.0;  // deg
    double slewRate = 2.0;           // deg/s, the slower axis of the rotator
    // The transceiver: a read-back further than this from what was set is a tuning fault.
    double tuningTolerance = 20.0;  // Hz
    bool parkAtEnd = false;  // at the end the rotator parks (rotctld: K with park=K), else stops
    // A linear transponder: the operator's point on it followed (see transponder.h); the
    // downlink and uplink above then only say which VFOs take the mode.
    std::optional<Transponder> transponder;
    LinearOptions linear;
    bool dopplerUplinkOnly = false;  // the downlink kept at its frequency, the uplink corrected
};

class Tracker {
  public:
    // The devices may be null (none configured); they and the clock must outlive the tracker.
    Tracker(const ElementSet &set, const Station &station, const TrackSettings &settings,
            Clock &clock, RotatorDevice *rotator, Transceiver *transceiver);

    void addObserver(TrackObserver *observer) { observers_.push_back(observer); }

    // One step for the clock's present instant; false once the tracking has ended.
    bool step();

    // Steps once every interval (each for the instant it starts: a step that overran its
    // interval is followed at once by one for the time it then is, and none are made up)
    // until the tracking ends or `stop` is set (the signal handler sets it and interrupts
    // the clock's sleep); then finishes.
    const TrackSummary &run(const std::atomic<bool> &stop);

    // Ends the tracking: the rotator stopped (or parked, when the settings ask and the run was
    // not cancelled), the summary handed to the observers. Once.
    const TrackSummary &finish(const std::string &reason);

    bool ended() const { return ended_; }
    const TrackSummary &summary() const { return summary_; }

  private:
    struct CurrentPass {
        PassReport report;
        std::optional<PointingFrame> frame;
        bool parked = false;
        bool modeSet = false;
        bool toneSet = false;
    };

    bool ensurePass(UnixTime t);
    bool planNextPass(UnixTime t);
    std::optional<Pass> nextPass(UnixTime t, UnixTime to, bool &neverSets);
    void noteFrequencies(CurrentPass &c, UnixTime at);
    void supervisePointing(TrackStatus &s);
    void readTransceiver(TrackStatus &s);
    void superviseTuning(TrackStatus &s);
    void skipSimulatedWait(double nextStep);
    void closePass();
    void fillLook(TrackStatus &s, UnixTime t);
    void park(TrackStatus &s);
    void pointRotator(TrackStatus &s);
    void readRotator(TrackStatus &s);
    void tuneTransceiver(TrackStatus &s);
    bool setModes(TrackStatus &s);
    bool setTone(TrackStatus &s);
    void tuneSingleVfo(TrackStatus &s);
    void tuneLinear(TrackStatus &s);
    void fillLinear(TrackStatus &s) const;
    bool sendFrequency(TrackStatus &s, Vfo vfo, double hz);
    void noteError(TrackStatus &s, const std::string &device, const DeviceResult &result);
    void notify(const TrackStatus &s);

    ElementSet set_;
    Station station_;
    TrackSettings settings_;
    Clock &clock_;
    RotatorDevice *rotator_;
    Transceiver *transceiver_;
    TrackedSatellite satellite_;
    std::vector<TrackObserver *> observers_;

    std::optional<CurrentPass> current_;
    int passNumber_ = 0;
    std::optional<Pointing> commanded_;  // the last target the rotator took
    std::optional<double> sent_[2];      // the last frequency each VFO took, Hz
    DeviceState rotatorState_, transceiverState_;
    bool transmitStateUnread_ = false;  // said once: a simplex VFO stays on the downlink
    std::optional<UnixTime> lastStep_;
    std::optional<double> lastMonotonic_;
    // The pointing fault being watched: since when the antenna is away, and how far it was
    // then; raised once that lasts longer than the slew explains.
    std::optional<Pointing> readingTarget_;  // where the antenna should be at its reading
    std::optional<UnixTime> awaySince_;
    double awayError_ = 0.0;
    bool faultRaised_ = false;
    std::optional<UnixTime> mistunedSince_;
    bool tuningRaised_ = false;
    std::optional<UnixTime> firstTracked_;
    TrackSummary summary_;
    bool ended_ = false;
    std::optional<DialFollower> dial_;  // a linear transponder's point and the operator's turns
};

}  // namespace gstation
