// PROCSATVEC per call, on a low orbit and a Molniya-type orbit, stepping the instant by
// one minute per call through a day so that every phase of the orbit is met; beside it
// PROCSATVECMASK with the look angles alone, and the two interleaved for their ratio.
//
//   ./BUILD/bin/kepvec_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "fixtures.h"

namespace {

SatelliteRecord Prepared(const kepvec_test::Elements &elements) {
    SatelliteRecord r = kepvec_test::Filled(elements, kepvec_test::kLeiden);
    PROCINIT(&r, 0);
    r.NowDayNumber = r.EpochDayNumber;
    return r;
}

// One call at the next minute of the day; `groups` 0 is PROCSATVEC.
inline void CallAt(SatelliteRecord &r, int &minute, uint16_t groups) {
    r.NowDayFraction = minute / 1440.0;
    minute = (minute + 1) % 1440;
    if (groups == 0)
        PROCSATVEC(&r);
    else
        PROCSATVECMASK(&r, groups);
    benchmark::DoNotOptimize(r.Azimuth);
    benchmark::ClobberMemory();
}

void RunPropagation(benchmark::State &state, const kepvec_test::Elements &elements,
                    uint16_t groups) {
    SatelliteRecord r = Prepared(elements);
    int minute = 0;
    for (auto _ : state)
        CallAt(r, minute, groups);
    state.SetItemsProcessed(state.iterations());  // items_per_second: calls a second
}

// FOX-1B (AO-91): 14.8 revolutions a day, eccentricity 0.026.
void BM_ProcSatVecLowOrbit(benchmark::State &state) {
    RunPropagation(state, kepvec_test::kAO91, 0);
}
// 2 revolutions a day, eccentricity 0.72: Kepler's iteration takes more passes.
void BM_ProcSatVecMolniya(benchmark::State &state) {
    RunPropagation(state, kepvec_test::kMolniya, 0);
}
// The look angles and range alone, what a pass search samples with.
void BM_LookAnglesLowOrbit(benchmark::State &state) {
    RunPropagation(state, kepvec_test::kAO91, KEPVEC_GROUP_LOOK);
}
void BM_LookAnglesMolniya(benchmark::State &state) {
    RunPropagation(state, kepvec_test::kMolniya, KEPVEC_GROUP_LOOK);
}

// This thread's processor time in seconds: what the calls cost, whatever else the machine runs.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The look angles against the full call, in alternating blocks of 1000 calls each on the
// same orbit, so that both meet the same load: calls a second of processor time for each,
// and masked_over_full, the ratio of their times.
void BM_LookAnglesOverFull(benchmark::State &state) {
    constexpr int kBlock = 1000;
    SatelliteRecord r = Prepared(kepvec_test::kAO91);
    int minute = 0;
    double masked = 0, full = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        for (int i = 0; i < kBlock; ++i)
            CallAt(r, minute, KEPVEC_GROUP_LOOK);
        const double t1 = ThreadSeconds();
        for (int i = 0; i < kBlock; ++i)
            CallAt(r, minute, 0);
        const double t2 = ThreadSeconds();
        masked += t1 - t0;
        full += t2 - t1;
    }
    const double calls = static_cast<double>(state.iterations()) * kBlock;
    state.counters["masked_calls_per_s"] = calls / masked;
    state.counters["full_calls_per_s"] = calls / full;
    state.counters["masked_over_full"] = masked / full;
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
BENCHMARK(BM_LookAnglesLowOrbit)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_LookAnglesMolniya)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_LookAnglesOverFull)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ElementaryFunctionsAlone)->ComputeStatistics("min", Fastest);

}  // namespace
