// Tables, JSON and CSV of looks and passes.
#include "report.h"

#include <fmt/format.h>
#include <cmath>
#include <stdexcept>

namespace gstation {
namespace {

std::string hemisphere(double value, char positive, char negative) {
    return fmt::format("{:.3f}\u00b0 {}", std::abs(value), value < 0 ? negative : positive);
}

const ElementSet &setOf(const ReportContext &c, std::size_t index) {
    return c.sets->at(index);
}

std::string csvField(const std::string &text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

bool manyStations(const ReportContext &c) {
    return c.stations.size() > 1;
}

// The station of a pass, as the first column of a table row when there are several.
std::string stationColumn(const ReportContext &c, std::size_t station) {
    return manyStations(c) ? fmt::format("{:<16.16} ", c.stations.at(station)) : std::string();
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

std::string describeStation(const Station &s) {
    return fmt::format("{}, {}, {:.0f} m", hemisphere(s.latitude, 'N', 'S'),
                       hemisphere(s.longitude, 'E', 'W'), s.height);
}

std::string formatDuration(double seconds) {
    auto s = static_cast<long>(std::llround(seconds));
    if (s >= 3600) return fmt::format("{}:{:02d}:{:02d}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{:2d}:{:02d}", s / 60, s % 60);
}

std::string lookTable(const ReportContext &c, const std::vector<Look> &looks,
                      const SubSolarPoint &sun) {
    bool doppler = !looks.empty() && looks.front().dopplerShift.has_value();
    std::string out = fmt::format("Look from {} at {} UTC\nElement sets: {}\n\n",
                                  describeStation(c.station), formatUtc(c.from), c.source);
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
            "{:<22} {:6.1f} {:6.1f} {:8.1f} {:7.3f}{} {:7.2f} {:8.2f} {:7.1f} {:9.0f}  {:<8} "
            "{:7.0f} {:5.0f}\n",
            setOf(c, l.satellite).label().substr(0, 22), l.azimuth, l.elevation, l.range,
            l.rangeRate, doppler ? fmt::format(" {:9.0f}", l.dopplerShift.value_or(0.0)) : "",
            l.subLatitude, l.subLongitude, l.height, l.footprintRadius, sunState, l.orbitNumber,
            l.phase);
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
        nlohmann::json j = {{"satellite", s.label()},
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
            {"source", c.source},
            {"satellites", std::move(sats)},
            {"sun", {{"sub_latitude", sun.latitude}, {"sub_longitude", sun.longitude}}}};
}

std::string passTable(const ReportContext &c, const PassResult &r) {
    std::string out = fmt::format(
        "Passes over {} from {} to {} UTC, maximum elevation at least {:g}\u00b0\n"
        "Element sets: {}\n\n",
        manyStations(c) ? fmt::format("{} stations", c.stations.size())
                        : describeStation(c.station),
        formatUtc(c.from), formatUtc(c.to), c.minElevation, c.source);
    if (manyStations(c)) out += fmt::format("{:<16} ", "Station");
    out +=
        fmt::format("{:<22} {:<19} {:>6}  {:<8} {:>6}  {:<8} {:>6} {:>8}  {}\n", "Satellite",
                    "AOS (UTC)", "AOS az", "TCA", "Max el", "LOS", "LOS az", "Duration", "Visible");
    for (const Pass &p : r.passes) {
        out += stationColumn(c, p.station);
        out += fmt::format("{:<22} {:<19} {:6.1f}  {:<8} {:6.1f}  {:<8} {:6.1f} {:>8}  {}\n",
                           setOf(c, p.satellite).label().substr(0, 22), formatUtc(p.aos),
                           p.aosAzimuth, formatClock(p.tca), p.maxElevation, formatClock(p.los),
                           p.losAzimuth, formatDuration(p.duration()), p.visible ? "yes" : "no");
    }
    if (r.passes.empty()) out += "(no passes)\n";
    for (const SteadySatellite &s : r.steady) {
        if (!s.alwaysUp) continue;
        out += fmt::format("\n{}: always above the horizon, elevation {:.1f}\u00b0 to {:.1f}\u00b0",
                           setOf(c, s.satellite).label(), s.minElevation, s.maxElevation);
    }
    std::size_t never = 0;
    for (const SteadySatellite &s : r.steady)
        never += s.alwaysUp ? 0 : 1;
    if (never) out += fmt::format("\n{} satellite(s) never above the horizon", never);
    if (!r.steady.empty()) out += "\n";
    return out;
}

nlohmann::json passToJson(const ReportContext &c, const Pass &p) {
    const ElementSet &s = setOf(c, p.satellite);
    nlohmann::json j = {{"satellite", s.label()},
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
    if (manyStations(c)) j["station"] = c.stations.at(p.station);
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

nlohmann::json passJson(const ReportContext &c, const PassResult &r) {
    nlohmann::json passes = nlohmann::json::array();
    for (const Pass &p : r.passes)
        passes.push_back(passToJson(c, p));
    nlohmann::json steady = nlohmann::json::array();
    for (const SteadySatellite &s : r.steady) {
        const ElementSet &set = setOf(c, s.satellite);
        steady.push_back({{"satellite", set.label()},
                          {"catalog", set.catalogNumber},
                          {"always_up", s.alwaysUp},
                          {"min_elevation", s.minElevation},
                          {"max_elevation", s.maxElevation}});
    }
    return {{"from", formatIso(c.from)},
            {"to", formatIso(c.to)},
            {"min_elevation", c.minElevation},
            {"station", stationJson(c.station)},
            {"source", c.source},
            {"passes", std::move(passes)},
            {"no_crossings", std::move(steady)}};
}

std::string passCsv(const ReportContext &c, const PassResult &r) {
    std::string out = manyStations(c) ? "station," : "";
    out +=
        "satellite,catalog,aos,tca,los,max_elevation,aos_azimuth,tca_azimuth,los_azimuth,"
        "duration_s,visible\n";
    for (const Pass &p : r.passes) {
        const ElementSet &s = setOf(c, p.satellite);
        if (manyStations(c)) out += csvField(c.stations.at(p.station)) + ",";
        out += fmt::format("{},{},{},{},{},{:.2f},{:.2f},{:.2f},{:.2f},{:.0f},{}\n",
                           csvField(s.label()), s.catalogNumber, formatIso(p.aos), formatIso(p.tca),
                           formatIso(p.los), p.maxElevation, p.aosAzimuth, p.tcaAzimuth,
                           p.losAzimuth, p.duration(), p.visible ? 1 : 0);
    }
    return out;
}

}  // namespace gstation
