// Passes as JSON, and one pass back from it.
#include <fmt/format.h>
#include <cmath>
#include <stdexcept>

#include "reports/report.h"
#include "reports/report_parts.h"
#include "reports/text_safety.h"

namespace gstation {
namespace {

UnixTime timeFromJson(const nlohmann::json &j, const char *key) {
    std::string why;
    auto t = parseIsoTime(j.at(key).get<std::string>(), why);
    if (!t) throw std::runtime_error(fmt::format("{}: {}", key, why));
    return *t;
}

// The horizon's points; an empty list for the plain horizon at 0 degrees.
nlohmann::json horizonJson(const Horizon &h) {
    nlohmann::json points = nlohmann::json::array();
    for (const Horizon::Point &p : h.mask)
        points.push_back({{"azimuth", p.azimuth}, {"elevation", p.elevation}});
    return points;
}

nlohmann::json dopplerJson(const DopplerShifts &d) {
    return {{"aos", d.aos}, {"tca", d.tca}, {"los", d.los}};
}

nlohmann::json optionalTime(const std::optional<UnixTime> &t) {
    return t ? nlohmann::json(formatIso(*t)) : nlohmann::json(nullptr);
}

}  // namespace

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

}  // namespace gstation
