#include "schedule/schedule_output.h"

#include <fmt/format.h>

#include "elements/utc_time.h"
#include "reports/text_safety.h"

namespace gstation {
namespace {

std::string isoOrEmpty(const std::optional<Pass> &p, UnixTime Pass::*field) {
    return p ? formatIso((*p).*field) : "";
}

}  // namespace

void writeScheduleTable(std::ostream &out, const Schedule &s) {
    out << fmt::format("Plan from {} to {}: {} pass{} tracked, {} left out\n", formatUtc(s.from),
                       formatUtc(s.to), s.plan.planned.size(),
                       s.plan.planned.size() == 1 ? "" : "es", s.leftOut.size());
    if (!s.plan.planned.empty()) {
        out << fmt::format("\n{:<19}  {:<8}  {:<24}  {:>4}  {:>6}  {}\n", "Start (UTC)", "End",
                           "Satellite", "Prio", "Max el", "Note");
    }
    for (const PlannedPass &p : s.plan.planned) {
        const CandidatePass &c = s.candidates[p.candidate];
        out << fmt::format("{:<19}  {:<8}  {:<24}  {:>4}  {:>6.1f}  {}\n", formatUtc(p.start),
                           formatClock(p.end), printable(c.satellite), c.priority,
                           c.pass.maxElevation, p.partial ? printable(p.note) : "whole pass");
    }
    if (s.leftOut.empty()) return;
    out << "\nLeft out:\n";
    for (const ScheduleLeftOut &l : s.leftOut) {
        out << fmt::format("  {:<19}  {:<24}  {}\n", l.pass ? formatUtc(l.pass->aos) : "-",
                           printable(l.satellite), printable(l.reason));
    }
}

nlohmann::json scheduleJson(const Schedule &s) {
    nlohmann::json planned = nlohmann::json::array(), left = nlohmann::json::array();
    for (const PlannedPass &p : s.plan.planned) {
        const CandidatePass &c = s.candidates[p.candidate];
        planned.push_back({{"satellite", c.satellite},
                           {"catalog", s.sets[c.wish].catalogNumber},
                           {"priority", c.priority},
                           {"aos", formatIso(c.pass.aos)},
                           {"los", formatIso(c.pass.los)},
                           {"start", formatIso(p.start)},
                           {"end", formatIso(p.end)},
                           {"start_unix_time", p.start},
                           {"end_unix_time", p.end},
                           {"max_elevation_deg", c.pass.maxElevation},
                           {"partial", p.partial},
                           {"note", p.note},
                           {"start_azimuth_deg", p.startPointing.azimuth},
                           {"start_elevation_deg", p.startPointing.elevation},
                           {"end_azimuth_deg", p.endPointing.azimuth},
                           {"end_elevation_deg", p.endPointing.elevation}});
    }
    for (const ScheduleLeftOut &l : s.leftOut) {
        nlohmann::json j{
            {"satellite", l.satellite}, {"priority", l.priority}, {"reason", l.reason}};
        if (l.pass) {
            j["aos"] = formatIso(l.pass->aos);
            j["los"] = formatIso(l.pass->los);
            j["max_elevation_deg"] = l.pass->maxElevation;
        }
        left.push_back(j);
    }
    return {{"from", formatIso(s.from)},
            {"to", formatIso(s.to)},
            {"planned", planned},
            {"left_out", left}};
}

void writeScheduleCsv(std::ostream &out, const Schedule &s) {
    out << "kind,satellite,priority,aos,los,start,end,max_elevation_deg,partial,reason\n";
    for (const PlannedPass &p : s.plan.planned) {
        const CandidatePass &c = s.candidates[p.candidate];
        out << fmt::format("planned,{},{},{},{},{},{},{:.2f},{},{}\n", csvField(c.satellite),
                           c.priority, formatIso(c.pass.aos), formatIso(c.pass.los),
                           formatIso(p.start), formatIso(p.end), c.pass.maxElevation,
                           p.partial ? "yes" : "no", csvField(p.note));
    }
    for (const ScheduleLeftOut &l : s.leftOut) {
        out << fmt::format("left_out,{},{},{},{},,,{},,{}\n", csvField(l.satellite), l.priority,
                           isoOrEmpty(l.pass, &Pass::aos), isoOrEmpty(l.pass, &Pass::los),
                           l.pass ? fmt::format("{:.2f}", l.pass->maxElevation) : "",
                           csvField(l.reason));
    }
}

}  // namespace gstation
