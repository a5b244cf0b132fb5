#include "serve/dashboard_api.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "prediction/look.h"
#include "reports/report.h"
#include "reports/sky_chart.h"
#include "reports/world_map.h"

namespace gstation {

namespace {

constexpr double kTrackStep = 10.0;           // s between the points of a drawn track
constexpr double kPassMatchSeconds = 2.0;     // how near a given AOS must lie to the pass's
constexpr int kTrackPointsPerOrbit = 180;     // points of a ground track on the map
constexpr double kLongestMapTrack = 86400.0;  // s: a slow orbit's track is cut at a day

const std::string *parameter(const Query &q, const std::string &name) {
    auto [first, last] = q.equal_range(name);
    if (first == last) return nullptr;
    if (std::next(first) != last)
        throw RequestError(400, fmt::format("parameter '{}' given more than once", name));
    return &first->second;
}

UnixTime timeParameter(const std::string &text, const char *name) {
    std::string why;
    auto t = parseIsoTime(text, why);
    if (!t) throw RequestError(400, fmt::format("{}: {}", name, why));
    if (*t < kFirstUsableTime || *t > kLastUsableTime)
        throw RequestError(400, fmt::format("{}: times must lie between 1902 and 2099", name));
    return *t;
}

double hoursParameter(const Query &q) {
    const std::string *text = parameter(q, "hours");
    if (!text) return kDefaultPassHours;
    double hours = 0.0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), hours);
    if (ec != std::errc() || end != text->data() + text->size() || !(hours > 0) ||
        hours > kMaxPassHours) {
        throw RequestError(
            400, fmt::format("hours must be a number above 0 and at most {:g}", kMaxPassHours));
    }
    return hours;
}

ApiAnswer jsonAnswer(const nlohmann::json &j) {
    return {200, "application/json", j.dump()};
}

// The reports' account of the dashboard's sets over [from, to]: one station, UTC.
ReportContext reportContext(const DashboardSource &source, UnixTime from, UnixTime to) {
    ReportContext ctx;
    ctx.sets = &source.sets;
    ctx.station = source.station;
    ctx.from = from;
    ctx.to = to;
    ctx.source = source.source;
    return ctx;
}

// A satellite as the map draws it at `t`: where it is, its footprint, and its ground track
// over the next orbit.
MapSatellite mapSatellite(const ElementSet &set, std::size_t index, const Station &station,
                          UnixTime t) {
    const Look now = lookAt(set, index, station, t, std::nullopt);
    MapSatellite s{set.label(),
                   set.catalogNumber,
                   {now.subLatitude, now.subLongitude},
                   now.footprintRadius,
                   {}};
    const double orbit =
        set.meanMotion > 0 ? std::min(kLongestMapTrack, 86400.0 / set.meanMotion) : 0.0;
    for (int i = 0; orbit > 0 && i <= kTrackPointsPerOrbit; ++i) {
        const Look l =
            lookAt(set, index, station, t + orbit * i / kTrackPointsPerOrbit, std::nullopt);
        s.track.push_back({l.subLatitude, l.subLongitude});
    }
    return s;
}

// How old the sets are, for the page's warning: since their download, else since their
// newest epoch; on the wall clock, whatever the dashboard's present.
void addDataAge(const DashboardSource &source, nlohmann::json &j) {
    UnixTime since = source.fetched.value_or(0.0);
    if (!source.fetched) {
        for (const ElementSet &s : source.sets)
            since = std::max(since, epochTime(s));
    }
    double hours = (currentTime() - since) / 3600.0;
    j["data_fetched"] = source.fetched ? nlohmann::json(formatIso(*source.fetched)) : nullptr;
    j["data_age_hours"] = hours;
    j["data_stale"] = hours > kStaleDataHours;
}

}  // namespace

DashboardApi::DashboardApi(DashboardSource source) : source_(std::move(source)) {}

std::size_t DashboardApi::satelliteIndex(const std::string &catalogText) const {
    int catalog = 0;
    auto [end, ec] =
        std::from_chars(catalogText.data(), catalogText.data() + catalogText.size(), catalog);
    if (ec != std::errc() || end != catalogText.data() + catalogText.size() || catalog <= 0)
        throw RequestError(400, "catalog must be a positive catalog number");
    for (std::size_t i = 0; i < source_.sets.size(); ++i) {
        if (source_.sets[i].catalogNumber == catalog) return i;
    }
    throw RequestError(404, fmt::format("no element set with catalog number {}", catalog));
}

ApiAnswer DashboardApi::passes(const Query &q) {
    const std::string *fromText = parameter(q, "from");
    UnixTime from =
        fromText ? timeParameter(*fromText, "from") : std::floor(source_.now() / 60.0) * 60.0;
    double hours = hoursParameter(q);
    UnixTime to = from + hours * 3600.0;
    if (to > kLastUsableTime) throw RequestError(400, "the window must end before 2100");
    {
        std::lock_guard lock(cacheMutex_);
        if (!cache_.body.empty() && cache_.from == from && cache_.hours == hours)
            return {200, "application/json", cache_.body};
    }
    ReportContext ctx = reportContext(source_, from, to);
    PassResult result = findPasses(source_.sets, source_.station, PassSearch{from, to});
    nlohmann::json j = passJson(ctx, result);
    j["now"] = formatIso(source_.now());
    addDataAge(source_, j);
    std::string body = j.dump();
    std::lock_guard lock(cacheMutex_);
    cache_ = CachedPasses{from, hours, body};
    return {200, "application/json", std::move(body)};
}

ApiAnswer DashboardApi::schedule(const Query &) {
    // Not gstation run: an answer that says so, so that the page asks without an error.
    if (!source_.schedule) return {200, "application/json", "{\"active\":false}"};
    return {200, "application/json", source_.schedule()};
}

ApiAnswer DashboardApi::now(const Query &q) {
    UnixTime t = source_.now();
    std::vector<Look> looks;
    if (const std::string *catalog = parameter(q, "catalog")) {
        std::size_t i = satelliteIndex(*catalog);
        looks.push_back(lookAt(source_.sets[i], i, source_.station, t, std::nullopt));
    } else {
        for (std::size_t i = 0; i < source_.sets.size(); ++i)
            looks.push_back(lookAt(source_.sets[i], i, source_.station, t, std::nullopt));
    }
    ReportContext ctx = reportContext(source_, t, t);
    nlohmann::json j = lookJson(ctx, looks, subSolarPoint(source_.station, t));
    j["unix_time"] = t;
    j["speed"] = source_.speed;
    j["simulated"] = source_.simulated;
    return jsonAnswer(j);
}

ApiAnswer DashboardApi::map(const Query &q) {
    std::vector<std::size_t> chosen;
    auto [first, last] = q.equal_range("catalog");
    for (auto it = first; it != last; ++it) {
        if (chosen.size() == kMostMapSatellites)
            throw RequestError(400,
                               fmt::format("at most {} satellites on one map", kMostMapSatellites));
        chosen.push_back(satelliteIndex(it->second));
    }
    if (first == last) {
        for (std::size_t i = 0; i < source_.sets.size() && i < kMostMapSatellites; ++i)
            chosen.push_back(i);
    }
    const UnixTime t = source_.now();
    const SubSolarPoint sun = subSolarPoint(source_.station, t);
    WorldMap m{t, source_.station, {sun.latitude, sun.longitude}, {}};
    for (std::size_t i : chosen)
        m.satellites.push_back(mapSatellite(source_.sets[i], i, source_.station, t));
    return {200, "image/svg+xml", worldMapSvg(m)};
}

ApiAnswer DashboardApi::chart(const Query &q) {
    const std::string *catalog = parameter(q, "catalog");
    const std::string *aosText = parameter(q, "aos");
    if (!catalog || !aosText) throw RequestError(400, "catalog and aos are both needed");
    std::size_t i = satelliteIndex(*catalog);
    UnixTime aos = timeParameter(*aosText, "aos");
    const ElementSet &set = source_.sets[i];
    PassResult found = findSatellitePasses(set, i, source_.station, aos - kPassMatchSeconds,
                                           aos + kPassMatchSeconds);
    for (const Pass &p : found.passes) {
        if (std::abs(p.aos - aos) > kPassMatchSeconds) continue;
        ChartPass c{set.label(), p, passTrack(set, source_.station, p, kTrackStep)};
        std::string title =
            fmt::format("{} over {}", set.label(), describeStation(source_.station));
        return {200, "image/svg+xml", skyChartSvg({c}, ChartStyle{title, {}, {}})};
    }
    throw RequestError(404, fmt::format("{} has no pass with AOS at {}", set.label(), *aosText));
}

}  // namespace gstation
