// A schedule from the wishes: the passes of each wished satellite in the window, those the
// wish itself rules out (too low, outside its hours, not visible), and the planner's plan of
// the rest. Shared by `gstation schedule`, `gstation run` and the dashboard.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "elements/tle.h"
#include "schedule/planner.h"
#include "station/station_file.h"

namespace gstation {

struct ScheduleRequest {
    std::vector<ScheduleEntry> wishes;
    UnixTime from = 0.0;
    double hours = 24.0;
    PlannerSettings planner;  // its `from` is set from the request's
};

// A pass left out before planning, or by the planner.
struct ScheduleLeftOut {
    std::string satellite;
    int priority = 0;
    std::optional<Pass> pass;  // none: the wish has no pass in the window at all
    std::string reason;
};

struct Schedule {
    UnixTime from = 0.0, to = 0.0;
    std::vector<ElementSet> sets;  // the set of each wish, in the wishes' order
    std::vector<ScheduleEntry> wishes;
    std::vector<CandidatePass> candidates;
    SchedulePlan plan;
    std::vector<ScheduleLeftOut> leftOut;  // those of the wishes, then the planner's
};

// Throws std::runtime_error for a wish whose satellite matches no set.
Schedule makeSchedule(const ScheduleRequest &request, const std::vector<ElementSet> &sets,
                      const Station &station);

// Whether a wish takes a pass, and why not ("highest elevation 12 deg, under 30").
std::optional<std::string> wishRefuses(const ScheduleEntry &wish, const Pass &pass);

}  // namespace gstation
