// The schedule's planner: which pass of which satellite the antenna follows, from when to
// when, among overlapping passes of many satellites. A pure function of its inputs: equal
// inputs give the same plan.
//
// It is greedy. The passes are taken one after the other, the higher priority first, among
// equal ones the higher pass (then the earlier, then the lower index); each takes the time
// that is still free around those taken before it:
//   - the whole pass when nothing taken is in its way;
//   - else the longest free piece before or after what is in its way, when that piece lasts
//     at least minPartial (a pass tracked in part);
//   - else it is left out, with the reason.
// Between two passes the antenna needs the slew time from the end of the one to the start of
// the next (the pass plans' unfolded angles: an overlap or a flipped pass may make it the
// long way round), at the rotator's speed on each axis, plus a margin; a pass is shortened
// at its start or its end to leave that time, and left out when too little remains.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "devices/rotator_device.h"
#include "prediction/passes.h"

namespace gstation {

// A pass the planner may choose: its satellite's priority and the points of its sky track
// (every few seconds from AOS to LOS, at least one).
struct CandidatePass {
    std::size_t wish = 0;   // which wish (satellite) it is a pass of
    std::string satellite;  // its name, for the reasons
    int priority = 0;       // higher wins
    Pass pass;
    std::vector<SkyPoint> track;
};

struct RotatorMotion {
    RotatorLimits limits;
    double azimuthSpeed = 6.0;    // deg/s
    double elevationSpeed = 3.0;  // deg/s
    double settle = 5.0;          // s added to every slew
    // Slew time from one pointing to another, s (0 without a rotator).
    double slewTime(const Pointing &from, const Pointing &to) const;
};

struct PlannerSettings {
    UnixTime from = 0.0;        // the plan starts here: a pass under way is taken from now
    double minPartial = 120.0;  // s: the shortest part of a pass worth tracking
    std::optional<RotatorMotion> rotator;   // none: no slew time between passes
    std::optional<Pointing> startPointing;  // where the antenna is at `from`, when known
};

struct PlannedPass {
    std::size_t candidate = 0;  // index into the candidates
    UnixTime start = 0.0, end = 0.0;
    bool partial = false;                     // shorter than the pass from AOS (or `from`) to LOS
    Pointing startPointing{}, endPointing{};  // the pass plan's first and last target
    std::string note;                         // why it is shortened, when it is
};

struct LeftOutPass {
    std::size_t candidate = 0;
    std::string reason;
};

struct SchedulePlan {
    std::vector<PlannedPass> planned;  // in time order
    std::vector<LeftOutPass> leftOut;  // in the candidates' order
};

// The first and last target of the pass plan for the part [start, end] of a candidate.
std::pair<Pointing, Pointing> windowPointing(const CandidatePass &candidate, UnixTime start,
                                             UnixTime end, const RotatorLimits &limits);

SchedulePlan planSchedule(const std::vector<CandidatePass> &candidates,
                          const PlannerSettings &settings);

// The plan's value: the seconds tracked, each weighted by its pass's priority (the measure
// the planner's tests compare with the best possible plan).
double weightedTime(const SchedulePlan &plan, const std::vector<CandidatePass> &candidates);

}  // namespace gstation
