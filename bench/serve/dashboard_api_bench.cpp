// The dashboard's /api/now over the 979 shared sets, the answer as the server hands it over
// (no sockets), beside its floor: the library's whole call for each set at the same instant,
// and its numbers alone, by each of the two writers. And /api/passes for a window already
// searched: the shared body, no copy.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "elements/record_mapping.h"
#include "elements/tle.h"
#include "prediction/look.h"
#include "reports/report.h"
#include "serve/dashboard_api.h"
#include "serve/json_text.h"

namespace {

constexpr gstation::Station kStation{52.0, 4.5, 10.0};
constexpr gstation::UnixTime kNow = 1516492800.0 + 3 * 3600.0;  // 2018-01-21 03:00 UTC

std::vector<gstation::ElementSet> realSets() {
    std::string path = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return gstation::parseElementSets(text.str(), path).sets;
}

gstation::DashboardApi &api() {
    static gstation::DashboardApi a(gstation::DashboardSource{
        realSets(), kStation, "satellites-2018.tle", [] { return kNow; }, 1.0, false});
    return a;
}

void ApiNow(benchmark::State &state) {
    if (api().source().sets.empty()) {
        state.SkipWithError("satellites-2018.tle not found (set GS_SHARED_DATA_DIR)");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        gstation::ApiAnswer a = api().now({});
        bytes = a.body.size();
        benchmark::DoNotOptimize(a);
    }
    state.counters["sets"] = static_cast<double>(api().source().sets.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ApiNow)->Unit(benchmark::kMicrosecond);

// The same document as it was made before: every record prepared afresh, the reports' JSON
// tree, then its text.
void ApiNowAsTree(benchmark::State &state) {
    const gstation::DashboardSource &source = api().source();
    for (auto _ : state) {
        std::vector<gstation::Look> looks;
        for (std::size_t i = 0; i < source.sets.size(); ++i)
            looks.push_back(gstation::lookAt(source.sets[i], i, kStation, kNow, std::nullopt));
        gstation::ReportContext ctx;
        ctx.sets = &source.sets;
        ctx.station = kStation;
        ctx.from = ctx.to = kNow;
        ctx.source = source.source;
        nlohmann::json j = gstation::lookJson(ctx, looks, gstation::subSolarPoint(kStation, kNow));
        j["unix_time"] = kNow;
        j["speed"] = source.speed;
        j["simulated"] = source.simulated;
        benchmark::DoNotOptimize(j.dump());
    }
}
BENCHMARK(ApiNowAsTree)->Unit(benchmark::kMicrosecond);

// The floor: one whole call of the library for each set, records prepared beforehand.
void LibraryCallsOfApiNow(benchmark::State &state) {
    std::vector<gstation::TrackedSatellite> sats;
    for (const gstation::ElementSet &s : api().source().sets)
        sats.emplace_back(s, kStation);
    for (auto _ : state) {
        for (gstation::TrackedSatellite &s : sats)
            benchmark::DoNotOptimize(s.at(kNow).Elevation);
    }
}
BENCHMARK(LibraryCallsOfApiNow)->Unit(benchmark::kMicrosecond);

// The 11 numbers of each satellite's entry of /api/now, written one after the other: by the
// JSON library's Grisu2 (as /api/now wrote them before), with the shortest digits (Dragonbox)
// and with 17 (as /api/now writes them now).
void NumbersOfApiNow(benchmark::State &state, gstation::NumberWriter write) {
    const gstation::DashboardSource &source = api().source();
    std::vector<double> numbers;
    for (std::size_t i = 0; i < source.sets.size(); ++i) {
        const gstation::Look l = gstation::lookAt(source.sets[i], i, kStation, kNow, std::nullopt);
        numbers.insert(numbers.end(), {l.azimuth, l.daysFromEpoch, l.elevation, l.footprintRadius,
                                       l.height, l.orbitNumber, l.phase, l.range, l.rangeRate,
                                       l.subLatitude, l.subLongitude});
    }
    std::vector<char> text(numbers.size() * gstation::kMostJsonNumberChars +
                           gstation::kJsonNumberRoom);
    std::size_t bytes = 0;
    for (auto _ : state) {
        char *end = text.data();
        for (double x : numbers)
            end = write(end, x);
        bytes = static_cast<std::size_t>(end - text.data());
        benchmark::DoNotOptimize(end);
    }
    state.counters["numbers"] = static_cast<double>(numbers.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
char *grisu2(char *out, double x) {
    return nlohmann::detail::to_chars(out, out + gstation::kJsonNumberRoom, x);
}
BENCHMARK_CAPTURE(NumbersOfApiNow, grisu2, grisu2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(NumbersOfApiNow, shortest, gstation::writeJsonNumber)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(NumbersOfApiNow, full, gstation::writeFullJsonNumber)
    ->Unit(benchmark::kMicrosecond);

void ApiPassesAgain(benchmark::State &state) {
    gstation::Query q{{"hours", "24"}};
    gstation::ApiAnswer first = api().passes(q);
    for (auto _ : state)
        benchmark::DoNotOptimize(api().passes(q));
    state.counters["bytes"] = static_cast<double>(first.sharedBody ? first.sharedBody->size() : 0);
}
BENCHMARK(ApiPassesAgain)->Unit(benchmark::kMicrosecond);

}  // namespace
