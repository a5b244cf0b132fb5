// Passes of the 979 sets of satellites-2018.tle over 7 days from one station, on one and
// two threads. Run under `taskset -c 0,1` to hold the process to two cores. Beside the
// time it reports the library calls per pass found, which does not move with the load.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "elements/tle.h"
#include "prediction/pass_details.h"
#include "prediction/passes.h"

namespace {

constexpr double kDays = 7.0;
constexpr gstation::Station kStation{52.0, 4.5, 10.0};
constexpr gstation::UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC

std::vector<gstation::ElementSet> realSets() {
    std::string path = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return gstation::parseElementSets(text.str(), path).sets;
}

void PassSearch(benchmark::State &state) {
    static const std::vector<gstation::ElementSet> sets = realSets();
    if (sets.empty()) {
        state.SkipWithError("satellites-2018.tle not found (set GS_SHARED_DATA_DIR)");
        return;
    }
    gstation::PassSearch search{kFrom, kFrom + kDays * 86400.0, 0.0,
                                static_cast<unsigned>(state.range(0))};
    gstation::PassResult result;
    for (auto _ : state) {
        result = gstation::findPasses(sets, kStation, search);
        benchmark::DoNotOptimize(result);
    }
    double passes = static_cast<double>(result.passes.size());
    state.counters["sets"] = static_cast<double>(sets.size());
    state.counters["passes"] = passes;
    state.counters["calls_per_pass"] = static_cast<double>(result.propagations) / passes;
}
BENCHMARK(PassSearch)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on one thread over the plain horizon (0), a horizon of 10 degrees (1) and a mask
// of trees and a building (2), whose passes are shown clear of it from the chords between
// samples and halved with new samples only where they are not.
void PassSearchHorizon(benchmark::State &state) {
    static const std::vector<gstation::ElementSet> sets = realSets();
    if (sets.empty()) {
        state.SkipWithError("satellites-2018.tle not found (set GS_SHARED_DATA_DIR)");
        return;
    }
    gstation::PassSearch search{kFrom, kFrom + kDays * 86400.0, 0.0, 1};
    if (state.range(0) == 1) search.horizon = gstation::Horizon::constant(10.0);
    if (state.range(0) == 2) {
        search.horizon = gstation::Horizon::sorted(
            {{0, 2}, {80, 2}, {90, 25}, {110, 25}, {120, 3}, {180, 8}, {225, 15}, {270, 5}});
    }
    gstation::PassResult result;
    for (auto _ : state) {
        result = gstation::findPasses(sets, kStation, search);
        benchmark::DoNotOptimize(result);
    }
    double passes = static_cast<double>(result.passes.size());
    state.counters["passes"] = passes;
    state.counters["calls_per_pass"] = static_cast<double>(result.propagations) / passes;
    state.counters["calls_per_set"] =
        static_cast<double>(result.propagations) / static_cast<double>(sets.size());
}
BENCHMARK(PassSearchHorizon)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The details of every pass found (visible stretch, sun at TCA, Doppler on two frequencies),
// satellite by satellite as the streamed lists work them out, on the calling thread; the
// search's calls beside those of the details.
void PassDetailsOfEveryPass(benchmark::State &state) {
    static const std::vector<gstation::ElementSet> sets = realSets();
    if (sets.empty()) {
        state.SkipWithError("satellites-2018.tle not found (set GS_SHARED_DATA_DIR)");
        return;
    }
    gstation::PassSearch search{kFrom, kFrom + kDays * 86400.0, 0.0, 2};
    gstation::PassResult found = gstation::findPasses(sets, kStation, search);
    std::vector<std::vector<gstation::Pass>> bySatellite(sets.size());
    for (const gstation::Pass &p : found.passes)
        bySatellite[p.satellite].push_back(p);
    const gstation::Radio radio{145.8, 437.8};
    std::size_t calls = 0;
    for (auto _ : state) {
        calls = 0;
        for (std::size_t i = 0; i < sets.size(); ++i) {
            if (bySatellite[i].empty()) continue;
            gstation::TrackedSatellite sat(sets[i], kStation);
            for (const gstation::Pass &p : bySatellite[i])
                benchmark::DoNotOptimize(gstation::passDetails(sat, p, radio));
            calls += sat.calls();
        }
    }
    double passes = static_cast<double>(found.passes.size());
    state.counters["passes"] = passes;
    state.counters["search_calls_per_pass"] = static_cast<double>(found.propagations) / passes;
    state.counters["detail_calls_per_pass"] = static_cast<double>(calls) / passes;
}
BENCHMARK(PassDetailsOfEveryPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
