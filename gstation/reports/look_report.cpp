// Looks at an instant: the table and the JSON of where each satellite stands.
#include <fmt/format.h>

#include "reports/report.h"
#include "reports/report_parts.h"
#include "reports/text_safety.h"

namespace gstation {

std::string lookTable(const ReportContext &c, const std::vector<Look> &looks,
                      const SubSolarPoint &sun) {
    bool doppler = !looks.empty() && looks.front().dopplerShift.has_value();
    std::string out =
        fmt::format("Look from {} at {} {}\nElement sets: {}\n\n", describeStation(c.station),
                    c.times.dateTime(c.from), c.times.zoneName(c.from), terminalSafe(c.source));
    out += fmt::format(
        "{:<22} {:>6} {:>6} {:>8} {:>7}{} {:>7} {:>8} {:>7} {:>9}  {:<8} {:>7} {:>5}\n",
        "Satellite", "Az", "El", "Range", "Rate", doppler ? fmt::format(" {:>9}", "Doppler") : "",
        "Lat", "Lon", "Height", "Footprint", "Sun", "Orbit", "Phase");
    out +=
        fmt::format("{:<22} {:>6} {:>6} {:>8} {:>7}{} {:>7} {:>8} {:>7} {:>9}  {:<8} {:>7} {:>5}\n",
                    "", "deg", "deg", "km", "km/s", doppler ? fmt::format(" {:>9}", "Hz") : "",
                    "deg", "deg E", "km", "km", "", "", "/256");
    for (const Look &l : looks) {
        const char *sunState = l.visible ? "visible" : (l.eclipsed ? "eclipsed" : "sunlit");
        out += fmt::format(
            "{} {:6.1f} {:6.1f} {:8.1f} {:7.3f}{} {:7.2f} {:8.2f} {:7.1f} {:9.0f}  {:<8} "
            "{:7.0f} {:5.0f}\n",
            column(setOf(c, l.satellite).label(), 22), l.azimuth, l.elevation, l.range, l.rangeRate,
            doppler ? fmt::format(" {:9.0f}", l.dopplerShift.value_or(0.0)) : "", l.subLatitude,
            l.subLongitude, l.height, l.footprintRadius, sunState, l.orbitNumber, l.phase);
    }
    out += fmt::format("\nSub-solar point: {}, {}\n", hemisphere(sun.latitude, 'N', 'S'),
                       hemisphere(sun.longitude, 'E', 'W'));
    return out;
}

nlohmann::json lookJson(const ReportContext &c, const std::vector<Look> &looks,
                        const SubSolarPoint &sun) {
    nlohmann::json sats = nlohmann::json::array();
    for (const Look &l : looks) {
        const ElementSet &s = setOf(c, l.satellite);
        nlohmann::json j = {{"satellite", validUtf8(s.label())},
                            {"catalog", s.catalogNumber},
                            {"azimuth", l.azimuth},
                            {"elevation", l.elevation},
                            {"range_km", l.range},
                            {"range_rate_km_s", l.rangeRate},
                            {"sub_latitude", l.subLatitude},
                            {"sub_longitude", l.subLongitude},
                            {"height_km", l.height},
                            {"footprint_radius_km", l.footprintRadius},
                            {"eclipsed", l.eclipsed},
                            {"visible", l.visible},
                            {"orbit", l.orbitNumber},
                            {"phase_256", l.phase},
                            {"days_from_epoch", l.daysFromEpoch}};
        if (l.dopplerShift) j["doppler_shift_hz"] = *l.dopplerShift;
        sats.push_back(std::move(j));
    }
    return {{"time", formatIso(c.from)},
            {"station", stationJson(c.station)},
            {"source", validUtf8(c.source)},
            {"satellites", std::move(sats)},
            {"sun", {{"sub_latitude", sun.latitude}, {"sub_longitude", sun.longitude}}}};
}

}  // namespace gstation
