// Passes of the first 100 sets of satellites-2018.tle over 7 days from one station, on two
// threads. Run under `taskset -c 0,1` to hold the process to two cores.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "passes.h"
#include "tle.h"

namespace {

constexpr std::size_t kSatellites = 100;
constexpr double kDays = 7.0;
constexpr gstation::Station kStation{52.0, 4.5, 10.0};
constexpr gstation::UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC

std::vector<gstation::ElementSet> firstSets() {
    std::string path = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    auto sets = gstation::parseElementSets(text.str(), path).sets;
    if (sets.size() > kSatellites) sets.resize(kSatellites);
    return sets;
}

void PassSearch(benchmark::State &state) {
    static const std::vector<gstation::ElementSet> sets = firstSets();
    if (sets.size() < kSatellites) {
        state.SkipWithError("satellites-2018.tle not found (set GS_SHARED_DATA_DIR)");
        return;
    }
    gstation::PassSearch search{
        kFrom, kFrom + kDays * 86400.0, 0.0, static_cast<unsigned>(state.range(0)), {}};
    std::size_t passes = 0;
    for (auto _ : state) {
        gstation::PassResult result = gstation::findPasses(sets, kStation, search);
        passes = result.passes.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["passes"] = static_cast<double>(passes);
}
BENCHMARK(PassSearch)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
