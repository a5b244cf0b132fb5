// The loaded satellites, as a table, CSV or JSON.
#include <fmt/format.h>

#include <cmath>

#include "reports/report.h"
#include "reports/text_safety.h"

namespace gstation {
namespace {

struct SatelliteLine {
    const ElementSet *set;
    OrbitFacts facts;
    double ageDays;  // at the report's time; negative for an epoch after it
    std::optional<OrbitProblem> problem;
};

std::vector<SatelliteLine> linesOf(const ReportContext &c) {
    std::vector<SatelliteLine> out;
    for (const ElementSet &s : *c.sets) {
        out.push_back({&s, orbitFacts(s), (c.from - epochTime(s)) / 86400.0,
                       orbitProblem(s, c.from, c.from)});
    }
    return out;
}

// "94.6 min", "11.97 h", "23.93 h"
std::string periodText(double seconds) {
    if (!std::isfinite(seconds)) return "-";
    return seconds < 3 * 3600 ? fmt::format("{:.1f} min", seconds / 60)
                              : fmt::format("{:.2f} h", seconds / 3600);
}

const char *classText(const SatelliteLine &l) {
    return l.problem && !l.problem->decayed ? "unsound" : orbitClassName(l.facts.orbitClass);
}

}  // namespace

std::string satelliteTable(const ReportContext &c) {
    std::string out =
        fmt::format("Element sets: {} ({} satellites), ages at {} {}\n\n", terminalSafe(c.source),
                    c.sets->size(), c.times.dateTime(c.from), c.times.zoneName(c.from));
    out += fmt::format("{:<24} {:>7}  {:<19} {:>8}  {:<13} {:>10}\n", "Satellite", "Catalog",
                       fmt::format("Epoch ({})", c.times.zoneName(c.from)), "Age d", "Orbit",
                       "Period");
    for (const SatelliteLine &l : linesOf(c)) {
        out += fmt::format("{} {:>7}  {:<19} {:8.1f}  {:<13} {:>10}\n", column(l.set->label(), 24),
                           catalogText(l.set->catalogNumber), c.times.dateTime(epochTime(*l.set)),
                           l.ageDays, classText(l), periodText(l.facts.period));
    }
    return out;
}

std::string satelliteCsv(const ReportContext &c) {
    std::string out = "satellite,catalog,epoch,age_days,orbit,period_min\n";
    for (const SatelliteLine &l : linesOf(c)) {
        out += fmt::format("{},{},{},{:.3f},{},{:.2f}\n", csvField(l.set->label()),
                           l.set->catalogNumber, c.times.iso(epochTime(*l.set)), l.ageDays,
                           classText(l), l.facts.period / 60);
    }
    return out;
}

nlohmann::json satelliteJson(const ReportContext &c) {
    nlohmann::json sats = nlohmann::json::array();
    for (const SatelliteLine &l : linesOf(c)) {
        nlohmann::json j = {{"satellite", validUtf8(l.set->label())},
                            {"catalog", l.set->catalogNumber},
                            {"epoch", formatIso(epochTime(*l.set))},
                            {"age_days", l.ageDays},
                            {"orbit", classText(l)},
                            {"period_min", l.facts.period / 60},
                            {"perigee_km", l.facts.perigeeHeight},
                            {"apogee_km", l.facts.apogeeHeight}};
        if (l.problem) j["problem"] = validUtf8(l.problem->why);
        sats.push_back(std::move(j));
    }
    return {{"time", formatIso(c.from)}, {"source", validUtf8(c.source)}, {"satellites", sats}};
}

}  // namespace gstation
