// What the tracking loop tells the front ends: a status snapshot for every step, the plan of
// each pass before its AOS, and the summary at the end.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/rotator_device.h"
#include "prediction/passes.h"
#include "tracking/pass_plan.h"
#include "tracking/transponder.h"

namespace gstation {

enum class TrackPhase { Waiting, Parking, Tracking, Ended };

std::string_view trackPhaseName(TrackPhase phase);

// One device's condition as the operator sees it.
struct DeviceState {
    bool present = false;  // configured at all
    bool ok = true;        // the last command succeeded
    std::string message;   // why not, when !ok
};

// A linear transponder's state in a step: the operator's point in the satellite's frame.
struct LinearStatus {
    Transponder transponder;
    double point = 0, uplinkPoint = 0;            // Hz at the satellite
    double downlinkOffset = 0, uplinkOffset = 0;  // Hz, the calibration in use
    int turns = 0;                                // the operator's turns so far
    bool turned = false;                          // one was seen this step
    double moved = 0;                             // Hz the point moved by it
    bool outside = false;                         // the point left the passband (or is held)
    std::string warning;                          // what the status line says of it
};

// The antenna staying away from where it was sent (or the transceiver from the frequency it
// was set to) for longer than it could take to get there.
struct Fault {
    double error = 0.0;    // deg (the rotator) or Hz (the transceiver), now
    double seconds = 0.0;  // how long it has lasted
};

struct TrackStatus {
    UnixTime time = 0.0;  // the instant the step was computed for
    TrackPhase phase = TrackPhase::Waiting;
    std::string satellite;
    int passNumber = 0;  // counted from 1; 0 before the first pass is known
    std::optional<Pass> pass;
    // Where the satellite is.
    double azimuth = 0.0;    // deg, 0 to 360
    double elevation = 0.0;  // deg
    double range = 0.0;      // km
    double rangeRate = 0.0;  // km/s, positive while receding
    // The rotator: the target of this step, whether it was sent, the last target sent and
    // where the antenna reads back.
    std::optional<Pointing> target;
    bool pointed = false;
    std::optional<Pointing> commanded;
    std::optional<Pointing> readBack;
    std::optional<double> pointingError;  // deg between the read-back and the satellite
    // The transceiver: the corrected frequencies of this step and the last ones sent, Hz.
    std::optional<double> downlink, uplink;
    std::optional<double> downlinkSent, uplinkSent;
    std::optional<LinearStatus> linear;  // a linear transponder's point, when one is followed
    // What the transceiver reports it holds (read back after tuning), Hz.
    std::optional<double> downlinkHeld, uplinkHeld;
    std::optional<Fault> pointingFault;  // also in `rotator` as its message
    std::optional<Fault> tuningFault;    // also in `transceiver` as its message
    DeviceState rotator, transceiver;
    std::vector<std::string> errors;    // device errors of this step, "rotator: ..." etc.
    bool late = false;                  // the step started after its interval had passed
    std::optional<double> clockJump;    // s the wall clock stepped since the last step
    std::optional<UnixTime> skippedTo;  // a simulated wait for the AOS skipped to here
};

// Per pass: what happened, for the summary.
struct PassReport {
    Pass pass;
    PassPlan plan;
    bool tracked = false;   // reached its AOS while tracking ran
    bool complete = false;  // followed on to its LOS
    int rotatorCommands = 0;
    int transceiverCommands = 0;                 // frequencies and modes sent
    std::optional<double> largestPointingError;  // deg, where the rotator reads back
    std::optional<double> downlinkLow, downlinkHigh, uplinkLow, uplinkHigh;  // Hz sent
    std::map<std::string, int> errors;  // device error and how often it came (bounded)
    // Pointing faults: how many began, the longest and the largest error while one lasted.
    int pointingFaults = 0;
    double longestPointingFault = 0.0;  // s
    double largestFaultError = 0.0;     // deg
    int tuningFaults = 0;
    double trackedSeconds = 0.0;  // from the first tracking step to the last
    bool neverSets = false;       // up for the whole window: tracked from now to its end
    // The frequencies asked for and, for the header, those at AOS after the Doppler.
    std::optional<double> downlinkNominal, uplinkNominal, downlinkAtAos, uplinkAtAos;
};

struct TrackSummary {
    std::string satellite;
    std::vector<PassReport> passes;
    std::string endReason;  // "2 passes tracked", "interrupted", "--until reached"
    int steps = 0;
    int lateSteps = 0;
    bool noPass = false;       // ended because no pass was found in the search window
    bool interrupted = false;  // the operator stopped it (Ctrl-C, SIGTERM, a closed output)
    int clockJumps = 0;
};

class TrackObserver {
  public:
    virtual ~TrackObserver() = default;
    virtual void onStep(const TrackStatus &status) = 0;
    virtual void onPassPlanned(const PassReport &pass, int passNumber) {
        (void)pass, (void)passNumber;
    }
    virtual void onEnd(const TrackSummary &summary) { (void)summary; }
    // The pass just ended (its LOS, or it was left); before the next is planned.
    virtual void onPassEnded(const PassReport &pass, int passNumber) {
        (void)pass, (void)passNumber;
    }
};

}  // namespace gstation
