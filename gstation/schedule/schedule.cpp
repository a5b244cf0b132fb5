#include "schedule/schedule.h"

#include <fmt/format.h>

#include <cmath>

#include "elements/catalogue.h"
#include "elements/utc_time.h"

namespace gstation {
namespace {

constexpr double kTrackStep = 10.0;  // s between the points a candidate is planned on

double hourOfDay(UnixTime t) {
    double day = std::fmod(t, 86400.0);
    if (day < 0) day += 86400.0;
    return day / 3600.0;
}

bool inHours(std::pair<double, double> hours, double h) {
    auto [from, to] = hours;
    return from < to ? h >= from && h < to : h >= from || h < to;
}

}  // namespace

std::optional<std::string> wishRefuses(const ScheduleEntry &wish, const Pass &pass) {
    if (pass.maxElevation < wish.minMaxElevation) {
        return fmt::format("highest elevation {:.1f} deg, under the wish's {:g}", pass.maxElevation,
                           wish.minMaxElevation);
    }
    if (wish.hours && !inHours(*wish.hours, hourOfDay(pass.tca))) {
        return fmt::format("culminates at {} UTC, outside the wish's hours {:g} to {:g}",
                           formatClock(pass.tca), wish.hours->first, wish.hours->second);
    }
    if (wish.visibleOnly && !pass.visible) return std::string("not visible by eye");
    return std::nullopt;
}

Schedule makeSchedule(const ScheduleRequest &request, const std::vector<ElementSet> &sets,
                      const Station &station) {
    Schedule s;
    s.from = request.from;
    s.to = request.from + request.hours * 3600.0;
    s.wishes = request.wishes;
    for (std::size_t w = 0; w < request.wishes.size(); ++w) {
        const ScheduleEntry &wish = request.wishes[w];
        // A selector that matches several satellites takes the first (the file's order).
        ElementSet set = selectSatellites(sets, {wish.satellite}, true).front();
        s.sets.push_back(set);
        PassResult found = findSatellitePasses(set, w, station, s.from, s.to);
        if (found.passes.empty()) {
            s.leftOut.push_back(
                {set.label(), wish.priority, std::nullopt,
                 fmt::format("no pass in the {:g} h from {}", request.hours, formatUtc(s.from))});
        }
        for (const Pass &pass : found.passes) {
            if (auto why = wishRefuses(wish, pass)) {
                s.leftOut.push_back({set.label(), wish.priority, pass, *why});
                continue;
            }
            std::vector<SkyPoint> track = passTrack(set, station, pass, kTrackStep);
            if (track.empty()) track.push_back({pass.tca, pass.tcaAzimuth, pass.maxElevation});
            s.candidates.push_back({w, set.label(), wish.priority, pass, std::move(track)});
        }
    }
    PlannerSettings settings = request.planner;
    settings.from = request.from;
    s.plan = planSchedule(s.candidates, settings);
    for (const LeftOutPass &l : s.plan.leftOut) {
        const CandidatePass &c = s.candidates[l.candidate];
        s.leftOut.push_back({c.satellite, c.priority, c.pass, l.reason});
    }
    return s;
}

}  // namespace gstation
