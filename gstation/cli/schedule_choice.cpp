#include "cli/schedule_choice.h"

#include <fmt/format.h>

#include <charconv>

#include "elements/utc_time.h"
#include "tracking/simulation_plan.h"

namespace gstation {

void addScheduleOptions(CLI::App &cmd, ScheduleOptions &o) {
    addCommonOptions(cmd, o.common);
    cmd.add_option("--hours", o.hours, "How far ahead the plan looks, hours (default 24)")
        ->check(numberIn(1, 24 * 7));
    cmd.add_option("--from", o.from,
                   "Plan from this time: ISO-8601 UTC, now or epoch (default: now; the "
                   "built-in sets: their epoch)");
    cmd.add_option("--min-partial", o.minPartial,
                   "The shortest part of a pass tracked beside a higher one, s (default 120)")
        ->check(numberIn(0, 3600));
}

ScheduleEntry parseWish(const std::string &text) {
    ScheduleEntry e;
    e.satellite = text;
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return e;
    std::string_view digits(text.data() + colon + 1, text.size() - colon - 1);
    int priority = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), priority);
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return e;
    if (priority < 1 || priority > 1000)
        throw UsageError(fmt::format("--sat {}: the priority must lie between 1 and 1000", text));
    e.satellite = text.substr(0, colon);
    e.priority = priority;
    return e;
}

ScheduleSetup scheduleSetup(const ScheduleOptions &o, StationSources &sources,
                            const std::optional<RotatorConfig> &rotator) {
    const StationFile *file = sources.file();
    ScheduleSetup s;
    CommonOptions all = o.common;
    all.satellites.clear();
    all.elements = sources.elementFiles(o.common.elements);
    s.catalogue = loadSelected(all);
    bool stationGiven = !o.common.stations.empty() || !o.common.stationsFile.empty();
    s.station = sources.station(
        stationGiven ? std::optional(singleStation(o.common)) : std::nullopt, kDefaultStation);
    for (const std::string &text : o.common.satellites)
        s.request.wishes.push_back(parseWish(text));
    if (s.request.wishes.empty() && file) s.request.wishes = file->schedule;
    if (s.request.wishes.empty())
        throw UsageError(
            "no satellite to schedule: give --sat NAME[:PRIORITY] or [[schedule]] "
            "entries in the station file");
    if (file) s.run = file->run;
    std::string note;
    s.request.from = resolveTime(o.from, "--from", s.catalogue, note);
    if (!note.empty()) std::cerr << note << "\n";
    s.request.hours = o.hours.value_or(s.run.hours.value_or(kDefaultScheduleHours));
    s.request.planner.minPartial = o.minPartial.value_or(s.run.minPartial.value_or(120.0));
    s.rotator = rotator;
    if (rotator) {
        RotatorMotion motion;
        motion.limits = rotatorLimits(*rotator);
        motion.azimuthSpeed = s.run.azimuthSpeed.value_or(motion.azimuthSpeed);
        motion.elevationSpeed = s.run.elevationSpeed.value_or(motion.elevationSpeed);
        s.request.planner.rotator = motion;
    }
    checkUsable(s.request.from, s.request.from + s.request.hours * 3600.0);
    return s;
}

}  // namespace gstation
