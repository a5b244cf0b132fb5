// PROCSATVEC per call, on a low orbit and a Molniya-type orbit, stepping the instant by
// one minute per call through a day so that every phase of the orbit is met.
//
//   ./BUILD/bin/kepvec_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "fixtures.h"

namespace {

void RunPropagation(benchmark::State &state, const kepvec_test::Elements &elements) {
    SatelliteRecord r = kepvec_test::Filled(elements, kepvec_test::kLeiden);
    PROCINIT(&r, 0);
    r.NowDayNumber = r.EpochDayNumber;
    int minute = 0;
    for (auto _ : state) {
        r.NowDayFraction = minute / 1440.0;
        minute = (minute + 1) % 1440;
        PROCSATVEC(&r);
        benchmark::DoNotOptimize(r.Azimuth);
        benchmark::ClobberMemory();
    }
}

// FOX-1B (AO-91): 14.8 revolutions a day, eccentricity 0.026.
void BM_ProcSatVecLowOrbit(benchmark::State &state) {
    RunPropagation(state, kepvec_test::kAO91);
}
// 2 revolutions a day, eccentricity 0.72: Kepler's iteration takes more passes.
void BM_ProcSatVecMolniya(benchmark::State &state) {
    RunPropagation(state, kepvec_test::kMolniya);
}

// With repetitions, the fastest one as well: on a shared machine it shows the cost of
// the code itself, the median adds what neighbours take.
double Fastest(const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_ProcSatVecLowOrbit)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ProcSatVecMolniya)->ComputeStatistics("min", Fastest);

}  // namespace
