// What `gstation schedule` and `gstation run` share: the wishes (--sat NAME[:PRIORITY] or the
// station file's [[schedule]]), the window and the planner's settings, resolved the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "devices/device_config.h"
#include "schedule/schedule.h"
#include "station/station_choice.h"

namespace gstation {

inline constexpr double kDefaultScheduleHours = 24.0;
inline constexpr double kDefaultParkAfter = 600.0;  // s

struct ScheduleOptions {
    CommonOptions common;  // its --config names the station file
    std::string from;      // ISO-8601, "now" or "epoch"
    std::optional<double> hours, minPartial;
};

void addScheduleOptions(CLI::App &cmd, ScheduleOptions &o);

struct ScheduleSetup {
    Catalogue catalogue;
    Station station;
    ScheduleRequest request;
    RunFileSettings run;  // the station file's [run]
    std::optional<RotatorConfig> rotator;
};

// Reads the sources; the rotator given decides the slews (none: no slew time). Throws
// UsageError without any wish.
ScheduleSetup scheduleSetup(const ScheduleOptions &o, StationSources &sources,
                            const std::optional<RotatorConfig> &rotator);

// "NAME" or "NAME:PRIORITY".
ScheduleEntry parseWish(const std::string &text);

}  // namespace gstation
