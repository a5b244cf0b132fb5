// PROCSATVEC per call, on a low orbit and a Molniya-type orbit, stepping the instant by
// one minute per call through a day so that every phase of the orbit is met.
//
//   ./BUILD/bin/kepvec_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstring>

#include "kepvec.h"

namespace {

struct Elements {
    int32_t year;
    double day, decay, inclination, node, eccentricity, perigee, anomaly, motion;
};

// FOX-1B (AO-91), January 2018, and a Molniya-type orbit (12 h, e 0.72, i 63.4).
constexpr Elements kLowOrbit{2018,      20.28504858, 0.00001036, 97.6978,    317.6896,
                             0.0261398, 33.3164,     328.4197,   14.77849542};
constexpr Elements kMolniya{2018, 20.5, 0.0, 63.4, 120.0, 0.72, 270.0, 10.0, 2.00563};

SatelliteRecord Prepared(const Elements &e) {
    SatelliteRecord r;
    std::memset(&r, 0, sizeof r);
    r.EpochYear = e.year;
    r.EpochDay = e.day;
    r.DecayRate = e.decay;
    r.Inclination = e.inclination;
    r.AscendingNode = e.node;
    r.Eccentricity = e.eccentricity;
    r.ArgumentOfPerigee = e.perigee;
    r.MeanAnomaly = e.anomaly;
    r.MeanMotion = e.motion;
    r.AttitudeMode = 1;
    r.StationLatitude = 52.0;
    r.StationLongitude = 4.5;
    r.StationHeight = 10.0;
    PROCINIT(&r, 0);
    r.NowDayNumber = r.EpochDayNumber;
    return r;
}

void RunPropagation(benchmark::State &state, const Elements &elements) {
    SatelliteRecord r = Prepared(elements);
    int minute = 0;
    for (auto _ : state) {
        r.NowDayFraction = minute / 1440.0;
        minute = (minute + 1) % 1440;
        PROCSATVEC(&r);
        benchmark::DoNotOptimize(r.Azimuth);
        benchmark::ClobberMemory();
    }
}

void BM_ProcSatVecLowOrbit(benchmark::State &state) {
    RunPropagation(state, kLowOrbit);
}
void BM_ProcSatVecMolniya(benchmark::State &state) {
    RunPropagation(state, kMolniya);
}

}  // namespace

BENCHMARK(BM_ProcSatVecLowOrbit);
BENCHMARK(BM_ProcSatVecMolniya);
