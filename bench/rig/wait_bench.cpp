// Waiting on the tick clock costs the host no CPU: ten WaitMilliseconds(55), CPU time against
// wall time.
#include <benchmark/benchmark.h>

#include "exchange.h"
#include "seconds.h"

namespace {

void TenTickWaits(benchmark::State &state) {
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double wall0 = Seconds(CLOCK_MONOTONIC);
        for (int i = 0; i < 10; ++i)
            rig::WaitMilliseconds(55);
        cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        wall += Seconds(CLOCK_MONOTONIC) - wall0;
    }
    state.counters["cpu_percent_of_wall"] = 100.0 * cpu / wall;
    state.counters["wall_ms_per_wait"] =
        1000.0 * wall / (10.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(TenTickWaits)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
