// SETFREQUENCY of the framed family on the current VFO against the emulated transceiver: one
// frame and one tick. The bound is a tick plus the frame's line time at 19200 bit/s (11 bytes
// of 10 bits); the calling thread's CPU time should stay a small share of the wall time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>

#include "framed_transceiver.h"
#include "rig.h"
#include "seconds.h"

namespace {

void SetFrequencyFramed(benchmark::State &state) {
    rigsim::FramedTransceiver radio(0x58);
    setenv("RIG_COM9", radio.SlavePath().c_str(), 1);
    RigControl rig;
    std::memset(&rig, 0, sizeof rig);
    rig.PortNumber = 72;  // COM9
    rig.BaudIndex = 8;
    rig.RigFamily = 1;
    rig.RigAddress = 0x58;
    if (INITRIGCONTROL(&rig) != 0) {
        state.SkipWithError("cannot open the emulator's port");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        const double wall0 = Seconds(CLOCK_MONOTONIC);
        if (SETFREQUENCY(&rig, 145.8, 15, 1) != 0) state.SkipWithError("SETFREQUENCY failed");
        cpu += Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        wall += Seconds(CLOCK_MONOTONIC) - wall0;
    }
    STOPRIGCONTROL(&rig);
    const double n = static_cast<double>(state.iterations());
    const double tickMs = 65536.0 / 1193182.0 * 1000.0;
    const double lineMs = 11.0 * 10.0 / 19200.0 * 1000.0;
    state.counters["wall_ms"] = 1000.0 * wall / n;
    state.counters["bound_ms"] = tickMs + lineMs;
    state.counters["cpu_percent_of_wall"] = 100.0 * cpu / wall;
}
BENCHMARK(SetFrequencyFramed)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
