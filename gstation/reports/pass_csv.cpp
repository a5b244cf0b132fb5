// Passes as CSV, one row a pass.
#include <string>

#include "reports/fixed_decimals.h"
#include "reports/report.h"
#include "reports/report_parts.h"
#include "reports/text_safety.h"

namespace gstation {
namespace {

void addDoppler(std::string &out, const std::optional<DopplerShifts> &d) {
    if (!d) {
        out += ",,,";
        return;
    }
    for (double shift : {d->aos, d->tca, d->los}) {
        out += ',';
        appendFixed(out, shift, 0);
    }
}

void addTime(std::string &out, const ReportContext &c, const std::optional<UnixTime> &t) {
    out += ',';
    if (t) c.times.appendIso(out, *t);
}

// The columns of the search's own results, from the satellite's name to sets_after_window.
void addPass(std::string &out, const ReportContext &c, const std::string &name, const ElementSet &s,
             const Pass &p) {
    out += name;
    out += ',';
    out += catalogText(s.catalogNumber);
    for (UnixTime t : {p.aos, p.tca, p.los}) {
        out += ',';
        c.times.appendIso(out, t);
    }
    for (double angle : {p.maxElevation, p.aosAzimuth, p.tcaAzimuth, p.losAzimuth}) {
        out += ',';
        appendFixed(out, angle, 2);
    }
    out += ',';
    appendFixed(out, p.duration(), 0);
    for (bool flag : {p.visible, p.risesBeforeWindow, p.setsAfterWindow})
        out += flag ? ",1" : ",0";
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
        addPass(out, c, name, s, p);
        if (l.details && !details.empty()) {
            const PassDetails &d = details.at(i);
            addTime(out, c, d.visibleFrom);
            addTime(out, c, d.visibleTo);
            out += ',';
            appendFixed(out, d.sunElevationAtTca, 1);
            if (l.downlink) addDoppler(out, d.downlink);
            if (l.uplink) addDoppler(out, d.uplink);
        }
        out += "\n";
    }
    return out;
}

}  // namespace gstation
