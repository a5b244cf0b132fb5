// Tables, JSON and CSV of looks and passes.
#include "reports/report.h"

#include <fmt/compile.h>
#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "reports/text_safety.h"

namespace gstation {
namespace {

std::string hemisphere(double value, char positive, char negative) {
    return fmt::format("{:.3f}\u00b0 {}", std::abs(value), value < 0 ? negative : positive);
}

const ElementSet &setOf(const ReportContext &c, std::size_t index) {
    return c.sets->at(index);
}

bool manyStations(const ReportContext &c) {
    return c.stations.size() > 1;
}

// The station of a pass, as the first column of a table row when there are several.
std::string stationColumn(const ReportContext &c, std::size_t station) {
    return manyStations(c) ? column(c.stations.at(station), 16) + " " : std::string();
}

nlohmann::json stationJson(const Station &s) {
    return {{"latitude", s.latitude}, {"longitude", s.longitude}, {"height_m", s.height}};
}

UnixTime timeFromJson(const nlohmann::json &j, const char *key) {
    std::string why;
    auto t = parseIsoTime(j.at(key).get<std::string>(), why);
    if (!t) throw std::runtime_error(fmt::format("{}: {}", key, why));
    return *t;
}

}  // namespace

std::string jsonText(const nlohmann::json &j) {
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describeStation(const Station &s) {
    return fmt::format("{}, {}, {:.0f} m", hemisphere(s.latitude, 'N', 'S'),
                       hemisphere(s.longitude, 'E', 'W'), s.height);
}

const Station &stationOf(const ReportContext &c, const Pass &p) {
    return c.stationPlaces.empty() ? c.station : c.stationPlaces.at(p.station);
}

std::string describeHorizon(const Horizon &h) {
    if (h.mask.empty() || (h.mask.size() == 1 && h.mask.front().elevation == 0.0)) return "";
    if (h.mask.size() == 1) return fmt::format("horizon {:g}\u00b0", h.mask.front().elevation);
    double highest = h.mask.front().elevation;
    for (const Horizon::Point &p : h.mask)
        highest = std::max(highest, p.elevation);
    return fmt::format("horizon mask of {} points from {:g}\u00b0 to {:g}\u00b0", h.mask.size(),
                       h.lowest(), highest);
}

namespace {
// The horizon's points; an empty list for the plain horizon at 0 degrees.
nlohmann::json horizonJson(const Horizon &h) {
    nlohmann::json points = nlohmann::json::array();
    for (const Horizon::Point &p : h.mask)
        points.push_back({{"azimuth", p.azimuth}, {"elevation", p.elevation}});
    return points;
}
}  // namespace

std::string formatDuration(double seconds) {
    auto s = static_cast<long>(std::llround(seconds));
    if (s >= 3600) return fmt::format("{}:{:02d}:{:02d}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{:2d}:{:02d}", s / 60, s % 60);
}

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

namespace {

// How the pass table lays out its columns, from what its rows need.
struct PassLayout {
    std::size_t numberWidth = 1;
    bool datedTca = false;  // some TCA or LOS falls on a later date than its AOS
    bool datedLos = false;
    bool details = false;
    bool downlink = false;
    bool uplink = false;
    bool cutAtStart = false;  // some pass is under way when the window opens
    bool cutAtEnd = false;    // ... or when it closes
};

PassLayout layoutFor(const ReportContext &c, const PassResult &r,
                     const std::vector<PassDetails> &details) {
    PassLayout l;
    l.numberWidth = std::to_string(r.passes.size()).size();
    for (const Pass &p : r.passes) {
        l.datedTca = l.datedTca || !c.times.sameDate(p.tca, p.aos);
        l.datedLos = l.datedLos || !c.times.sameDate(p.los, p.aos);
        l.cutAtStart = l.cutAtStart || p.risesBeforeWindow;
        l.cutAtEnd = l.cutAtEnd || p.setsAfterWindow;
    }
    l.details = c.withDetails || !details.empty();
    l.downlink = c.withDetails && c.radio.downlinkMHz.has_value();
    l.uplink = c.withDetails && c.radio.uplinkMHz.has_value();
    for (const PassDetails &d : details) {
        l.downlink = l.downlink || d.downlink.has_value();
        l.uplink = l.uplink || d.uplink.has_value();
    }
    return l;
}

// The width of a TCA or LOS column whose times carry their date ("01-22 00:05:12").
constexpr int kDatedWidth = 14;

// A TCA or LOS time, with its month and day where the column carries dates and they differ
// from the AOS's (the AOS column has the year).
std::string laterTime(const ReportContext &c, UnixTime aos, UnixTime t, bool dated) {
    if (!dated || c.times.sameDate(t, aos)) return c.times.clock(t);
    return c.times.dateTime(t).substr(5);
}

std::string dopplerCells(const std::optional<DopplerShifts> &d) {
    if (!d) return fmt::format(" {:>8} {:>8} {:>8}", "-", "-", "-");
    return fmt::format(" {:+8.0f} {:+8.0f} {:+8.0f}", d->aos, d->tca, d->los);
}

std::string passHeader(const ReportContext &c, const PassLayout &l) {
    std::string zone = c.times.zoneName(c.from);
    std::string out = fmt::format("{:>{}} ", "#", l.numberWidth);
    if (manyStations(c)) out += fmt::format("{:<16} ", "Station");
    out += fmt::format("{:<22} {:>7}  {:<20} {:>6}  {:<{}} {:>6}  {:<{}} {:>6} {:>8}", "Satellite",
                       "Catalog", fmt::format("AOS ({})", zone), "AOS az", "TCA",
                       l.datedTca ? kDatedWidth : 8, "Max el", "LOS",
                       l.datedLos ? kDatedWidth + 1 : 9, "LOS az", "Duration");
    if (l.details) out += fmt::format(" {:>6}", "Sun el");
    if (l.downlink) out += fmt::format(" {:>8} {:>8} {:>8}", "Dn AOS", "Dn TCA", "Dn LOS");
    if (l.uplink) out += fmt::format(" {:>8} {:>8} {:>8}", "Up AOS", "Up TCA", "Up LOS");
    return out + "  Visible\n";
}

std::string passRow(const ReportContext &c, const PassLayout &l, std::size_t n, const Pass &p,
                    const PassDetails *d) {
    const ElementSet &s = setOf(c, p.satellite);
    std::string aos = c.times.dateTime(p.aos) + (p.risesBeforeWindow ? "<" : " ");
    std::string los = laterTime(c, p.aos, p.los, l.datedLos) + (p.setsAfterWindow ? ">" : " ");
    std::string out = fmt::format("{:>{}} {}", n, l.numberWidth, stationColumn(c, p.station));
    out += fmt::format("{} {:>7}  {:<20} {:6.1f}  {:<{}} {:6.1f}  {:<{}} {:6.1f} {:>8}",
                       column(s.label(), 22), catalogText(s.catalogNumber), aos, p.aosAzimuth,
                       laterTime(c, p.aos, p.tca, l.datedTca), l.datedTca ? kDatedWidth : 8,
                       p.maxElevation, los, l.datedLos ? kDatedWidth + 1 : 9, p.losAzimuth,
                       formatDuration(p.duration()));
    std::string visible = p.visible ? "yes" : "no";
    if (d) {
        out += fmt::format(" {:6.1f}", d->sunElevationAtTca);
        if (l.downlink) out += dopplerCells(d->downlink);
        if (l.uplink) out += dopplerCells(d->uplink);
        visible = d->visibleFrom ? fmt::format("{}-{}", c.times.clock(*d->visibleFrom),
                                               c.times.clock(*d->visibleTo))
                                 : "no";
    }
    return out + "  " + visible + "\n";
}

std::string passNotes(const PassLayout &l) {
    std::string out;
    if (l.cutAtStart) out += "< rose before the window opened (the time is the true AOS)\n";
    if (l.cutAtEnd) out += "> still up when the window closes (the time is the true LOS)\n";
    if (l.downlink || l.uplink) {
        out +=
            "Doppler shifts in Hz: the downlink as received here above its nominal "
            "frequency, the uplink as the satellite receives it (transmit that much lower)\n";
    }
    return out;
}

std::string steadyLines(const ReportContext &c, const PassResult &r) {
    std::string out;
    for (const SteadySatellite &s : r.steady) {
        if (!s.alwaysUp) continue;
        out += fmt::format("\n{}: always above the horizon, elevation {:.1f}\u00b0 to {:.1f}\u00b0",
                           terminalSafe(setOf(c, s.satellite).label()), s.minElevation,
                           s.maxElevation);
    }
    std::size_t never = 0;
    for (const SteadySatellite &s : r.steady)
        never += s.alwaysUp ? 0 : 1;
    if (never) out += fmt::format("\n{} satellite(s) never above the horizon", never);
    if (!r.steady.empty()) out += "\n";
    return out;
}

}  // namespace

std::string catalogText(int number) {
    // Always the number itself: since 2026 objects past 99999 are real, and their alpha-5 form
    // ("T0002" for 270002) would read as another name.
    return std::to_string(number);
}

std::string passTable(const ReportContext &c, const PassResult &r,
                      const std::vector<PassDetails> &details) {
    PassLayout l = layoutFor(c, r, details);
    std::string out = fmt::format(
        "Passes over {} from {} to {} {}, maximum elevation at least {:g}\u00b0{}\n"
        "Element sets: {}\n\n",
        manyStations(c) ? fmt::format("{} stations", c.stations.size())
                        : describeStation(c.station),
        c.times.dateTime(c.from), c.times.dateTime(c.to), c.times.zoneName(c.from), c.minElevation,
        describeHorizon(c.horizon).empty() ? "" : ", " + describeHorizon(c.horizon),
        terminalSafe(c.source));
    out += passHeader(c, l);
    for (std::size_t i = 0; i < r.passes.size(); ++i)
        out += passRow(c, l, i + 1, r.passes[i], details.empty() ? nullptr : &details.at(i));
    if (r.passes.empty()) out += "(no passes)\n";
    out += passNotes(l);
    return out + steadyLines(c, r);
}

nlohmann::json passToJson(const ReportContext &c, const Pass &p) {
    const ElementSet &s = setOf(c, p.satellite);
    nlohmann::json j = {{"satellite", validUtf8(s.label())},
                        {"catalog", s.catalogNumber},
                        {"aos", formatIso(p.aos)},
                        {"tca", formatIso(p.tca)},
                        {"los", formatIso(p.los)},
                        {"max_elevation", p.maxElevation},
                        {"aos_azimuth", p.aosAzimuth},
                        {"tca_azimuth", p.tcaAzimuth},
                        {"los_azimuth", p.losAzimuth},
                        {"duration_s", std::round(p.duration())},
                        {"visible", p.visible},
                        {"rises_before_window", p.risesBeforeWindow},
                        {"sets_after_window", p.setsAfterWindow}};
    if (manyStations(c)) j["station"] = validUtf8(c.stations.at(p.station));
    return j;
}

namespace {

nlohmann::json dopplerJson(const DopplerShifts &d) {
    return {{"aos", d.aos}, {"tca", d.tca}, {"los", d.los}};
}

nlohmann::json optionalTime(const std::optional<UnixTime> &t) {
    return t ? nlohmann::json(formatIso(*t)) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json passToJson(const ReportContext &c, const Pass &p, const PassDetails &d) {
    nlohmann::json j = passToJson(c, p);
    j["visible_from"] = optionalTime(d.visibleFrom);
    j["visible_to"] = optionalTime(d.visibleTo);
    j["sun_elevation_at_tca"] = d.sunElevationAtTca;
    if (d.downlink) j["downlink_doppler_hz"] = dopplerJson(*d.downlink);
    if (d.uplink) j["uplink_doppler_hz"] = dopplerJson(*d.uplink);
    return j;
}

Pass passFromJson(const ReportContext &c, const nlohmann::json &j) {
    Pass p;
    int catalog = j.at("catalog").get<int>();
    bool found = false;
    for (std::size_t i = 0; i < c.sets->size() && !found; ++i) {
        if ((*c.sets)[i].catalogNumber == catalog) {
            p.satellite = i;
            found = true;
        }
    }
    if (!found) throw std::runtime_error(fmt::format("no element set numbered {}", catalog));
    p.aos = timeFromJson(j, "aos");
    p.tca = timeFromJson(j, "tca");
    p.los = timeFromJson(j, "los");
    p.maxElevation = j.at("max_elevation").get<double>();
    p.aosAzimuth = j.at("aos_azimuth").get<double>();
    p.tcaAzimuth = j.at("tca_azimuth").get<double>();
    p.losAzimuth = j.at("los_azimuth").get<double>();
    p.visible = j.at("visible").get<bool>();
    p.risesBeforeWindow = j.at("rises_before_window").get<bool>();
    p.setsAfterWindow = j.at("sets_after_window").get<bool>();
    return p;
}

nlohmann::json passJson(const ReportContext &c, const PassResult &r,
                        const std::vector<PassDetails> &details) {
    nlohmann::json passes = nlohmann::json::array();
    for (std::size_t i = 0; i < r.passes.size(); ++i) {
        passes.push_back(details.empty() ? passToJson(c, r.passes[i])
                                         : passToJson(c, r.passes[i], details.at(i)));
    }
    nlohmann::json steady = nlohmann::json::array();
    for (const SteadySatellite &s : r.steady) {
        const ElementSet &set = setOf(c, s.satellite);
        steady.push_back({{"satellite", validUtf8(set.label())},
                          {"catalog", set.catalogNumber},
                          {"always_up", s.alwaysUp},
                          {"min_elevation", s.minElevation},
                          {"max_elevation", s.maxElevation}});
    }
    return {{"from", formatIso(c.from)},         {"to", formatIso(c.to)},
            {"min_elevation", c.minElevation},   {"horizon", horizonJson(c.horizon)},
            {"station", stationJson(c.station)}, {"source", validUtf8(c.source)},
            {"passes", std::move(passes)},       {"no_crossings", std::move(steady)}};
}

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
