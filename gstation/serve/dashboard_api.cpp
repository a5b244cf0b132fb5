#include "serve/dashboard_api.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "prediction/look.h"
#include "reports/report.h"
#include "reports/report_parts.h"
#include "reports/sky_chart.h"
#include "reports/text_safety.h"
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

// Compact JSON written straight into a string, byte for byte as the JSON library's dump()
// writes the same document (its keys in their sorted order, its numbers by its own
// shortest form): no tree is built for an answer.
class JsonWriter {
  public:
    explicit JsonWriter(std::string &out) : out_(out) {}
    // `key` is written as it is: plain ASCII without quotes or backslashes.
    JsonWriter &key(const char *key) {
        out_ += first_ ? "\"" : ",\"";
        out_ += key;
        out_ += "\":";
        first_ = false;
        return *this;
    }
    void number(double x) {
        if (!std::isfinite(x)) {
            out_ += "null";
            return;
        }
        std::array<char, 64> buffer{};
        char *end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
        out_.append(buffer.data(), end);
    }
    void whole(long long x) { out_ += std::to_string(x); }
    void boolean(bool x) { out_ += x ? "true" : "false"; }
    void text(const std::string &json) { out_ += json; }  // already JSON
    void open() {
        out_ += '{';
        first_ = true;
    }
    void close() {
        out_ += '}';
        first_ = false;
    }

  private:
    std::string &out_;
    bool first_ = true;
};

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
}

// The answer of /api/now, as lookJson() with the present's time, speed and mode dumps it.
std::string DashboardApi::nowText(UnixTime t, const std::vector<Look> &looks) const {
    std::string out;
    out.reserve(400 * looks.size() + 400);
    JsonWriter w(out);
    w.open();
    w.key("satellites");
    out += '[';
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const Look &l = looks[i];
        if (i > 0) out += ',';
        w.open();
        w.key("azimuth").number(l.azimuth);
        w.key("catalog").whole(source_.sets[l.satellite].catalogNumber);
        w.key("days_from_epoch").number(l.daysFromEpoch);
        if (l.dopplerShift) w.key("doppler_shift_hz").number(*l.dopplerShift);
        w.key("eclipsed").boolean(l.eclipsed);
        w.key("elevation").number(l.elevation);
        w.key("footprint_radius_km").number(l.footprintRadius);
        w.key("height_km").number(l.height);
        w.key("orbit").number(l.orbitNumber);
        w.key("phase_256").number(l.phase);
        w.key("range_km").number(l.range);
        w.key("range_rate_km_s").number(l.rangeRate);
        w.key("satellite").text(namesJson_[l.satellite]);
        w.key("sub_latitude").number(l.subLatitude);
        w.key("sub_longitude").number(l.subLongitude);
        w.key("visible").boolean(l.visible);
        w.close();
    }
    out += ']';
    SubSolarPoint sun = subSolarPoint(source_.station, t);
    w.key("simulated").boolean(source_.simulated);
    w.key("source").text(sourceJson_);
    w.key("speed").number(source_.speed);
    w.key("station").text(stationJson_);
    w.key("sun");
    w.open();
    w.key("sub_latitude").number(sun.latitude);
    w.key("sub_longitude").number(sun.longitude);
    w.close();
    w.key("time").text(jsonString(formatIso(t)));
    w.key("unix_time").number(t);
    w.close();
    return out;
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
    ReportContext ctx = reportContext(source_, from, to);
    PassResult result = findPasses(source_.sets, source_.station, PassSearch{from, to});
    nlohmann::json j = passJson(ctx, result);
    j["now"] = formatIso(source_.now());
    addDataAge(source_, j);
    auto body = std::make_shared<const std::string>(j.dump());
    std::lock_guard lock(cacheMutex_);
    cache_ = CachedPasses{from, hours, body};
    return {200, "application/json", {}, std::move(body)};
}

ApiAnswer DashboardApi::schedule(const Query &) {
    // Not gstation run: an answer that says so, so that the page asks without an error.
    if (!source_.schedule) return {200, "application/json", "{\"active\":false}", nullptr};
    return {200, "application/json", source_.schedule(), nullptr};
}

ApiAnswer DashboardApi::now(const Query &q) {
    UnixTime t = source_.now();
    std::vector<Look> looks;
    auto look = [&](std::size_t i) {
        TrackedSatellite sat = prepared_[i];  // a copy: requests may run at once
        looks.push_back(lookAt(sat, source_.sets[i], i, t, std::nullopt));
    };
    if (const std::string *catalog = parameter(q, "catalog")) {
        look(satelliteIndex(*catalog));
    } else {
        looks.reserve(source_.sets.size());
        for (std::size_t i = 0; i < source_.sets.size(); ++i)
            look(i);
    }
    return {200, "application/json", nowText(t, looks), {}};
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
