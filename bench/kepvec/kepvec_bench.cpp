// PROCSATVEC per call, on a low orbit and a Molniya-type orbit, stepping the instant by
// one minute per call through a day so that every phase of the orbit is met.
//
//   ./BUILD/bin/kepvec_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

// The elementary functions a low-orbit call needs, without the rest: ten arctangents,
// ten sine-cosine pairs (three of them Kepler's) and two sines. The floor PROCSATVEC
// sits on; on a busy machine it shows how much slower everything has become.
void BM_ElementaryFunctionsAlone(benchmark::State &state) {
    double x = 0.1;
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < 10; ++i) {
            double s, c;
            sincos(x + i, &s, &c);
            sum += std::atan(x * i) + s + c;
        }
        sum += std::sin(x + 0.5) + std::sin(x + 1.5);
        benchmark::DoNotOptimize(sum);
        x += 1e-3;
    }
}

// With repetitions, the fastest one as well: on a shared machine it shows the cost of
// the code itself, the median adds what neighbours take.
double Fastest(const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_ProcSatVecLowOrbit)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ProcSatVecMolniya)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ElementaryFunctionsAlone)->ComputeStatistics("min", Fastest);

}  // namespace
