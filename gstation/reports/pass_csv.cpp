// Passes as CSV, one row a pass.
#include <fmt/compile.h>
#include <fmt/format.h>
#include <iterator>

#include "reports/report.h"
#include "reports/report_parts.h"
#include "reports/text_safety.h"

namespace gstation {
namespace {

std::string csvDoppler(const std::optional<DopplerShifts> &d) {
    return d ? fmt::format(FMT_COMPILE(",{:.0f},{:.0f},{:.0f}"), d->aos, d->tca, d->los) : ",,,";
}

std::string csvTime(const ReportContext &c, const std::optional<UnixTime> &t) {
    return t ? c.times.iso(*t) : "";
}

}  // namespace

std::string passCsv(const ReportContext &c, const PassResult &r,
                    const std::vector<PassDetails> &details) {
    PassLayout l = layoutFor(c, r, details);
    std::string out = manyStations(c) ? "station," : "";
    out +=
        "satellite,catalog,aos,tca,los,max_elevation,aos_azimuth,tca_azimuth,los_azimuth,"
        "duration_s,visible,rises_before_window,sets_after_window";
    if (l.details) out += ",visible_from,visible_to,sun_elevation_at_tca";
    if (l.downlink) out += ",downlink_aos_hz,downlink_tca_hz,downlink_los_hz";
    if (l.uplink) out += ",uplink_aos_hz,uplink_tca_hz,uplink_los_hz";
    out += "\n";
    // The passes of a satellite come together: its name is made safe once for them.
    std::size_t named = r.passes.empty() ? 0 : r.passes.front().satellite + 1;
    std::string name;
    for (std::size_t i = 0; i < r.passes.size(); ++i) {
        const Pass &p = r.passes[i];
        const ElementSet &s = setOf(c, p.satellite);
        if (p.satellite != named) {
            named = p.satellite;
            name = csvField(s.label());
        }
        if (manyStations(c)) out += csvField(c.stations.at(p.station)) + ",";
        fmt::format_to(std::back_inserter(out),
                       FMT_COMPILE("{},{},{},{},{},{:.2f},{:.2f},{:.2f},{:.2f},{:.0f},{},{},{}"),
                       name, s.catalogNumber, c.times.iso(p.aos), c.times.iso(p.tca),
                       c.times.iso(p.los), p.maxElevation, p.aosAzimuth, p.tcaAzimuth, p.losAzimuth,
                       p.duration(), p.visible ? 1 : 0, p.risesBeforeWindow ? 1 : 0,
                       p.setsAfterWindow ? 1 : 0);
        if (l.details && !details.empty()) {
            const PassDetails &d = details.at(i);
            fmt::format_to(std::back_inserter(out), FMT_COMPILE(",{},{},{:.1f}"),
                           csvTime(c, d.visibleFrom), csvTime(c, d.visibleTo), d.sunElevationAtTca);
            if (l.downlink) out += csvDoppler(d.downlink);
            if (l.uplink) out += csvDoppler(d.uplink);
        }
        out += "\n";
    }
    return out;
}

}  // namespace gstation
