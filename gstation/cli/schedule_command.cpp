// gstation schedule: the plan of which pass of which satellite the station tracks, from when
// to when, over the next hours; and why each pass left out is left out.
#include <iostream>
#include <memory>

#include "cli/device_choice.h"
#include "cli/schedule_choice.h"
#include "cli/subcommands.h"
#include "schedule/schedule_output.h"

namespace gstation {

namespace {

struct ScheduleCommandOptions {
    ScheduleOptions schedule;
    std::string rotator;
    bool json = false, csv = false;
};

int runSchedule(const ScheduleCommandOptions &o) {
    StationSources sources(o.schedule.common.config);
    auto rotator = deviceUsage([&] { return sources.rotator(o.rotator); });
    ScheduleSetup setup = scheduleSetup(o.schedule, sources, rotator);
    Schedule s = makeSchedule(setup.request, setup.catalogue.sets, setup.station);
    if (o.json) {
        std::cout << scheduleJson(s).dump(2) << "\n";
    } else if (o.csv) {
        writeScheduleCsv(std::cout, s);
    } else {
        writeScheduleTable(std::cout, s);
    }
    return outputWritten();
}

}  // namespace

Subcommand addScheduleCommand(CLI::App &app) {
    auto o = std::make_shared<ScheduleCommandOptions>();
    CLI::App *cmd = app.add_subcommand(
        "schedule",
        "Plan which passes of several satellites the station tracks (--sat NAME[:PRIORITY])");
    addScheduleOptions(*cmd, o->schedule);
    cmd->add_option("--rotator", o->rotator,
                    "Rotator whose limits and slew times the plan respects (default: the station "
                    "file's)");
    auto *json = cmd->add_flag("--json", o->json, "Write the plan as JSON");
    cmd->add_flag("--csv", o->csv, "Write the plan as CSV")->excludes(json);
    return {cmd, [o] { return runSchedule(*o); }};
}

}  // namespace gstation
