#include "serve/dashboard_api.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <nlohmann/json.hpp>

#include "prediction/look.h"
#include "reports/report.h"
#include "reports/report_parts.h"
#include "reports/sky_chart.h"
#include "reports/text_safety.h"
#include "reports/world_map.h"
#include "serve/json_text.h"

namespace gstation {

namespace {

constexpr double kTrackStep = 10.0;           // s between the points of a drawn track
constexpr double kPassMatchSeconds = 2.0;     // how near a given AOS must lie to the pass's
constexpr int kTrackPointsPerOrbit = 180;     // points of a ground track on the map
constexpr double kLongestMapTrack = 86400.0;  // s: a slow orbit's track is cut at a day
// The most one satellite of /api/now takes besides its name: its 16 keys with their quotes,
// colons and commas, the braces and the booleans' words (243 characters), 12 numbers of at
// most kMostJsonNumberChars and the room the last one needs beyond, and a catalog number.
constexpr std::size_t kMostLookBytes = 250 + 12 * kMostJsonNumberChars + kJsonNumberRoom + 24;
// The copies of the records kept for requests that run at once (the workers of the server).
constexpr std::size_t kMostSpareRecords = 8;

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

// A search's tree of passes takes some 15 MB for a moment on the worker that runs it; the C
// library keeps what is freed in that worker's own heap, so that each worker would hold its
// largest search's memory for good (80 MB with four workers, from requests for several
// windows). Handed back to the system after each search: about 1 ms against the search's
// 120 ms for a day of the 979 shared sets.
void giveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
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

std::string jsonString(const std::string &text) {
    return nlohmann::json(validUtf8(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

DashboardApi::DashboardApi(DashboardSource source) : source_(std::move(source)) {
    prepared_.reserve(source_.sets.size());
    namesJson_.reserve(source_.sets.size());
    for (const ElementSet &s : source_.sets) {
        prepared_.emplace_back(s, source_.station);
        namesJson_.push_back(jsonString(s.label()));
    }
    stationJson_ = stationJson(source_.station).dump();
    sourceJson_ = jsonString(source_.source);
    nowBytes_ = 1024 + stationJson_.size() + sourceJson_.size();
    for (const std::string &name : namesJson_)
        nowBytes_ += kMostLookBytes + name.size();
}

// One satellite of /api/now, as lookJson() writes it: its keys in their sorted order, its
// numbers with 17 digits (in the plain range; each reads back as the same double). Written
// in one piece: the room is made once for the whole, at most kMostLookBytes and the name.
void DashboardApi::writeLook(JsonText &w, const Look &l) const {
    w.nextItem();
    const std::string &name = namesJson_[l.satellite];
    char *p = w.reserve(kMostLookBytes + name.size());
    p = writeFullJsonNumber(put(p, "{\"azimuth\":"), l.azimuth);
    p = put(p, ",\"catalog\":");
    p = std::to_chars(p, p + 24, source_.sets[l.satellite].catalogNumber).ptr;
    p = writeFullJsonNumber(put(p, ",\"days_from_epoch\":"), l.daysFromEpoch);
    if (l.dopplerShift) p = writeFullJsonNumber(put(p, ",\"doppler_shift_hz\":"), *l.dopplerShift);
    p = l.eclipsed ? put(p, ",\"eclipsed\":true") : put(p, ",\"eclipsed\":false");
    p = writeFullJsonNumber(put(p, ",\"elevation\":"), l.elevation);
    p = writeFullJsonNumber(put(p, ",\"footprint_radius_km\":"), l.footprintRadius);
    p = writeFullJsonNumber(put(p, ",\"height_km\":"), l.height);
    p = writeFullJsonNumber(put(p, ",\"orbit\":"), l.orbitNumber);
    p = writeFullJsonNumber(put(p, ",\"phase_256\":"), l.phase);
    p = writeFullJsonNumber(put(p, ",\"range_km\":"), l.range);
    p = writeFullJsonNumber(put(p, ",\"range_rate_km_s\":"), l.rangeRate);
    p = put(p, ",\"satellite\":");
    std::memcpy(p, name.data(), name.size());
    p = writeFullJsonNumber(put(p + name.size(), ",\"sub_latitude\":"), l.subLatitude);
    p = writeFullJsonNumber(put(p, ",\"sub_longitude\":"), l.subLongitude);
    p = l.visible ? put(p, ",\"visible\":true}") : put(p, ",\"visible\":false}");
    w.commit(p);
}

// What follows the satellites in /api/now, as lookJson() with the present's time, speed and
// mode writes it; then the document is closed.
void DashboardApi::writeNowEnd(JsonText &w, UnixTime t) const {
    SubSolarPoint sun = subSolarPoint(source_.station, t);
    w.key("simulated").boolean(source_.simulated);
    w.key("source").json(sourceJson_);
    w.key("speed").number(source_.speed);
    w.key("station").json(stationJson_);
    w.key("sun");
    w.openObject();
    w.key("sub_latitude").number(sun.latitude);
    w.key("sub_longitude").number(sun.longitude);
    w.closeObject();
    w.key("time").json(jsonString(formatIso(t)));
    w.key("unix_time").number(t);
    w.closeObject();
}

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
    auto cached = [&]() -> std::shared_ptr<const std::string> {
        std::lock_guard lock(cacheMutex_);
        bool same = cache_.body && cache_.from == from && cache_.hours == hours;
        return same ? cache_.body : nullptr;
    };
    if (auto body = cached()) return {200, "application/json", {}, std::move(body)};
    // One search at a time: requests that come together for the same window wait for the
    // first one's body instead of each building the same document beside it.
    std::lock_guard searching(searchMutex_);
    if (auto body = cached()) return {200, "application/json", {}, std::move(body)};
    auto body = std::make_shared<const std::string>(passesText(from, to));
    {
        std::lock_guard lock(cacheMutex_);
        cache_ = CachedPasses{from, hours, body};
    }
    giveBackFreedMemory();
    return {200, "application/json", {}, std::move(body)};
}

// The document of /api/passes: the search's passes, its tree, then its text.
std::string DashboardApi::passesText(UnixTime from, UnixTime to) const {
    ReportContext ctx = reportContext(source_, from, to);
    PassResult result = findPasses(source_.sets, source_.station, PassSearch{from, to});
    nlohmann::json j = passJson(ctx, result);
    j["now"] = formatIso(source_.now());
    addDataAge(source_, j);
    return j.dump();
}

ApiAnswer DashboardApi::schedule(const Query &) {
    // Not gstation run: an answer that says so, so that the page asks without an error.
    if (!source_.schedule) return {200, "application/json", "{\"active\":false}", nullptr};
    return {200, "application/json", source_.schedule(), nullptr};
}

ApiAnswer DashboardApi::now(const Query &q) {
    const UnixTime t = source_.now();
    const std::string *catalog = parameter(q, "catalog");
    const std::size_t one = catalog ? satelliteIndex(*catalog) : 0;
    JsonText w(catalog ? kMostLookBytes + 1024 : nowBytes_);
    w.openObject();
    w.key("satellites").openArray();
    if (catalog) {
        TrackedSatellite sat = prepared_[one];  // a copy: requests may run at once
        writeLook(w, lookAt(sat, source_.sets[one], one, t, std::nullopt));
    } else {
        // Records of this request's own, each computed and written at once.
        SpareRecords records = takeRecords();
        for (std::size_t i = 0; i < records->size(); ++i)
            writeLook(w, lookAt((*records)[i], source_.sets[i], i, t, std::nullopt));
        giveBack(std::move(records));
    }
    w.closeArray();
    writeNowEnd(w, t);
    return {200, "application/json", w.take(), {}};
}

DashboardApi::SpareRecords DashboardApi::takeRecords() {
    {
        std::lock_guard lock(spareMutex_);
        if (!spare_.empty()) {
            SpareRecords records = std::move(spare_.back());
            spare_.pop_back();
            return records;
        }
    }
    return std::make_unique<std::vector<TrackedSatellite>>(prepared_);
}

void DashboardApi::giveBack(SpareRecords records) {
    std::lock_guard lock(spareMutex_);
    if (spare_.size() < kMostSpareRecords) spare_.push_back(std::move(records));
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
    return {200, "image/svg+xml", worldMapSvg(m), {}};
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
        return {200, "image/svg+xml", skyChartSvg({c}, ChartStyle{title, {}, {}}), {}};
    }
    throw RequestError(404, fmt::format("{} has no pass with AOS at {}", set.label(), *aosText));
}

}  // namespace gstation
