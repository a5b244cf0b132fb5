// One pass step by step, as a table, CSV or JSON.
#include <fmt/format.h>

#include <cmath>

#include "reports/report.h"
#include "reports/text_safety.h"

namespace gstation {
namespace {

// An elevation as a table shows it: the crossings' -0.0 (a hundredth of a degree below the
// horizon) as 0.0.
double shown(double elevation) {
    return std::abs(elevation) < 0.05 ? 0.0 : elevation;
}

bool hasDownlink(const std::vector<TrackStep> &steps) {
    return !steps.empty() && steps.front().downlinkShift.has_value();
}
bool hasUplink(const std::vector<TrackStep> &steps) {
    return !steps.empty() && steps.front().uplinkShift.has_value();
}

// The frequency to dial and its shift, two columns: the downlink's to listen on (nominal plus
// the shift received), the uplink's to transmit on (nominal less the shift at the satellite).
// "-" for the frequency when the report does not know the nominal one.
std::string dialColumns(std::optional<double> shift, std::optional<double> mhz, double sign) {
    const std::string dial =
        mhz ? fmt::format("{:.6f}", *mhz + sign * shift.value_or(0) / 1e6) : std::string("-");
    return fmt::format(" {:>12} {:+7.0f}", dial, shift.value_or(0));
}

}  // namespace

std::string trackTable(const ReportContext &c, const Pass &p, const std::vector<TrackStep> &steps) {
    const ElementSet &s = c.sets->at(p.satellite);
    bool down = hasDownlink(steps), up = hasUplink(steps);
    std::string out = fmt::format(
        "{} ({}) over {}: AOS {}, TCA {} at {:.1f}\u00b0, LOS {} {}\nElement sets: {}\n\n",
        terminalSafe(s.label()), catalogText(s.catalogNumber), describeStation(c.station),
        c.times.dateTime(p.aos), c.times.clock(p.tca), p.maxElevation, c.times.clock(p.los),
        c.times.zoneName(p.aos), terminalSafe(c.source));
    out += fmt::format("{:<19} {:>6} {:>6} {:>8} {:>7}{}{}\n",
                       fmt::format("Time ({})", c.times.zoneName(p.aos)), "Az", "El", "Range",
                       "Rate", down ? fmt::format(" {:>12} {:>7}", "Listen", "shift") : "",
                       up ? fmt::format(" {:>12} {:>7}", "Transmit", "shift") : "");
    out += fmt::format("{:<19} {:>6} {:>6} {:>8} {:>7}{}{}\n", "", "deg", "deg", "km", "km/s",
                       down ? fmt::format(" {:>12} {:>7}", "MHz", "Hz") : "",
                       up ? fmt::format(" {:>12} {:>7}", "MHz", "Hz") : "");
    for (const TrackStep &t : steps) {
        out += fmt::format("{:<19} {:6.1f} {:6.1f} {:8.1f} {:7.3f}{}{}\n", c.times.dateTime(t.time),
                           t.azimuth, shown(t.elevation), t.range, t.rangeRate,
                           down ? dialColumns(t.downlinkShift, c.radio.downlinkMHz, +1.0) : "",
                           up ? dialColumns(t.uplinkShift, c.radio.uplinkMHz, -1.0) : "");
    }
    if (down || up)
        out +=
            "\nListen and transmit on these frequencies: the shifts beside them are the "
            "Doppler shifts, and both are on frequency at the satellite.\n";
    return out;
}

std::string trackCsv(const ReportContext &c, const std::vector<TrackStep> &steps) {
    bool down = hasDownlink(steps), up = hasUplink(steps);
    std::string out = "time,azimuth,elevation,range_km,range_rate_km_s";
    out += down ? ",downlink_doppler_hz" : "";
    out += up ? ",uplink_doppler_hz" : "";
    out += "\n";
    for (const TrackStep &t : steps) {
        out += fmt::format("{},{:.2f},{:.2f},{:.2f},{:.4f}", c.times.iso(t.time), t.azimuth,
                           t.elevation, t.range, t.rangeRate);
        if (down) out += fmt::format(",{:.0f}", t.downlinkShift.value_or(0));
        if (up) out += fmt::format(",{:.0f}", t.uplinkShift.value_or(0));
        out += "\n";
    }
    return out;
}

nlohmann::json trackJson(const ReportContext &c, const Pass &p,
                         const std::vector<TrackStep> &steps) {
    nlohmann::json points = nlohmann::json::array();
    for (const TrackStep &t : steps) {
        nlohmann::json j = {{"time", formatIso(t.time)},
                            {"azimuth", t.azimuth},
                            {"elevation", t.elevation},
                            {"range_km", t.range},
                            {"range_rate_km_s", t.rangeRate}};
        if (t.downlinkShift) j["downlink_doppler_hz"] = *t.downlinkShift;
        if (t.uplinkShift) j["uplink_doppler_hz"] = *t.uplinkShift;
        points.push_back(std::move(j));
    }
    return {
        {"pass", passToJson(c, p)}, {"source", validUtf8(c.source)}, {"steps", std::move(points)}};
}

}  // namespace gstation
