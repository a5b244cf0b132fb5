// glibc's vector maths (libmvec, four lanes with AVX2) against its scalar functions, over
// the arguments a pass search's coarse sample hands them: the time per value of each,
// measured in alternating blocks so that both meet the same load, and how far apart their
// results lie in units of the last place over a million arguments. Then a whole coarse
// sample of the shared catalogue's sets, four at a time (coarse_batch.h), against the
// library's call and the search's own angles one set at a time.
//
//   taskset -c 2 ./BUILD/bin/kepvec_vector_maths_bench --benchmark_repetitions=5
//
// On a processor without AVX2 every benchmark is skipped with a message.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "coarse_batch.h"
#include "element_sets.h"
#include "vector_maths.h"

namespace {

constexpr double kPi = std::numbers::pi;

enum class Function { Sin, Cos, SinCos, Atan, Atan2, Acos };

// Where the arguments come from (uniform over each range).
enum class Range {
    Kepler,    // the eccentric anomaly and the sub-point's angles, [0, 2 pi)
    Node,      // node and perigee with some weeks of drift, [-pi, 3 pi)
    Sidereal,  // minus the sidereal angle, never reduced: [-400, 0] rad
    Quotient,  // y / x of the model's arctangents: tan of an angle in (-pi/2, pi/2)
    Plane,     // atan2's y and x: a direction at any angle, a length from 0.1 to 10
    Cosine,    // acos's [-1, 1]
};

struct Case {
    const char *name;
    Function function;
    Range range;
};

// The elementary functions of a coarse sample: the library's sines and cosines (Kepler's
// passes, perigee, node, earth turn, sub-point) and arctangents, and the search's own cosine,
// sine, two atan2 and acos.
constexpr Case kCases[] = {
    {"sin/kepler", Function::Sin, Range::Kepler},
    {"cos/kepler", Function::Cos, Range::Kepler},
    {"sincos/kepler", Function::SinCos, Range::Kepler},
    {"sincos/node", Function::SinCos, Range::Node},
    {"sincos/sidereal", Function::SinCos, Range::Sidereal},
    {"atan/quotient", Function::Atan, Range::Quotient},
    {"atan2/plane", Function::Atan2, Range::Plane},
    {"acos/cosine", Function::Acos, Range::Cosine},
};

struct Arguments {
    std::vector<double> x;
    std::vector<double> y;  // atan2's first argument
};

Arguments Draw(Range range, std::size_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    Arguments a;
    a.x.resize(count);
    a.y.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (range) {
            case Range::Kepler:
                a.x[i] = uniform(0, 2 * kPi);
                break;
            case Range::Node:
                a.x[i] = uniform(-kPi, 3 * kPi);
                break;
            case Range::Sidereal:
                a.x[i] = uniform(-400, 0);
                break;
            case Range::Quotient:
                a.x[i] = std::tan(uniform(-kPi / 2, kPi / 2));
                break;
            case Range::Plane: {
                const double angle = uniform(0, 2 * kPi), length = uniform(0.1, 10);
                a.x[i] = length * std::cos(angle);
                a.y[i] = length * std::sin(angle);
                break;
            }
            case Range::Cosine:
                a.x[i] = uniform(-1, 1);
                break;
        }
    }
    return a;
}

// Every value of the arguments through glibc's scalar function, one call a value.
void Scalar(Function f, const Arguments &a, std::vector<double> &out, std::vector<double> &out2) {
    const std::size_t n = a.x.size();
    const double *x = a.x.data();
    switch (f) {
        case Function::Sin:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::sin(x[i]);
            break;
        case Function::Cos:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::cos(x[i]);
            break;
        case Function::SinCos:
            for (std::size_t i = 0; i < n; ++i)
                ::sincos(x[i], &out[i], &out2[i]);
            break;
        case Function::Atan:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::atan(x[i]);
            break;
        case Function::Atan2:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::atan2(a.y[i], x[i]);
            break;
        case Function::Acos:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::acos(x[i]);
            break;
    }
}

// The same through libmvec, four values a call.
void Vector(Function f, const Arguments &a, std::vector<double> &out, std::vector<double> &out2) {
    const std::size_t n = a.x.size();
    switch (f) {
        case Function::Sin:
            vector_maths::Sin(a.x.data(), out.data(), n);
            break;
        case Function::Cos:
            vector_maths::Cos(a.x.data(), out.data(), n);
            break;
        case Function::SinCos:
            vector_maths::SinCos(a.x.data(), out.data(), out2.data(), n);
            break;
        case Function::Atan:
            vector_maths::Atan(a.x.data(), out.data(), n);
            break;
        case Function::Atan2:
            vector_maths::Atan2(a.y.data(), a.x.data(), out.data(), n);
            break;
        case Function::Acos:
            vector_maths::Acos(a.x.data(), out.data(), n);
            break;
    }
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Alternating blocks of 4096 values (in the first-level cache) through each: nanoseconds of
// processor time per value, scalar and per lane, and their ratio.
void BM_Throughput(benchmark::State &state, Case c) {
    if (!vector_maths::HasAvx2()) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    constexpr std::size_t kBlock = 4096;
    const Arguments a = Draw(c.range, kBlock, 1);
    std::vector<double> out(kBlock), out2(kBlock);
    double scalar = 0, vector = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        Scalar(c.function, a, out, out2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const double t1 = ThreadSeconds();
        Vector(c.function, a, out, out2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const double t2 = ThreadSeconds();
        scalar += t1 - t0;
        vector += t2 - t1;
    }
    const double values = static_cast<double>(state.iterations()) * kBlock;
    state.counters["scalar_ns"] = scalar / values * 1e9;
    state.counters["libmvec_ns"] = vector / values * 1e9;
    state.counters["speedup"] = scalar / vector;
}

// The distance of two doubles in units of the last place: their places in the ordered
// sequence of all doubles, subtracted. NaN against anything is the largest distance.
double UlpDistance(double a, double b) {
    if (a == b) return 0;
    if (std::isnan(a) || std::isnan(b)) return INFINITY;
    auto ordered = [](double v) {
        const auto bits = std::bit_cast<std::int64_t>(v);
        return bits < 0 ? INT64_MIN - bits : bits;
    };
    const std::int64_t ia = ordered(a), ib = ordered(b);
    return static_cast<double>(ia > ib ? ia - ib : ib - ia);
}

// 2^20 arguments through both: the largest distance between their results in units of the
// last place, the share of results not the same, and the largest difference in value.
void BM_Accuracy(benchmark::State &state, Case c) {
    if (!vector_maths::HasAvx2()) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    constexpr std::size_t kCount = std::size_t{1} << 20;
    const Arguments a = Draw(c.range, kCount, 2);
    std::vector<double> s(kCount), s2(kCount), v(kCount), v2(kCount);
    double most = 0, largest = 0, differing = 0;
    for (auto _ : state) {
        Scalar(c.function, a, s, s2);
        Vector(c.function, a, v, v2);
        const bool pair = c.function == Function::SinCos;
        for (std::size_t i = 0; i < kCount; ++i) {
            const double d =
                std::max(UlpDistance(s[i], v[i]), pair ? UlpDistance(s2[i], v2[i]) : 0);
            most = std::max(most, d);
            largest =
                std::max({largest, std::abs(s[i] - v[i]), pair ? std::abs(s2[i] - v2[i]) : 0});
            differing += d > 0 ? 1 : 0;
        }
    }
    state.counters["max_ulp"] = most;
    state.counters["max_abs"] = largest;
    state.counters["differ_share"] = differing / static_cast<double>(kCount);
}

// What a scan sample of the pass search computes, one set at a time: the library's call with
// the look angles, the sub-point and the orbit's angles, then the search's angles of the
// station against the orbit (as gstation/prediction/pass_sampling.cpp works them out).
struct ScanAngles {
    double el, az, range, gap, offPlane, nodeFromStation, ahead;
};

constexpr double kCone = 0.4;  // rad, a low orbit's cone of visibility

ScanAngles ScalarScanSample(SatelliteRecord &r, double days) {
    r.NowDayNumber = r.EpochDayNumber;
    r.NowDayFraction = r.EpochDay + days;
    PROCSATVECMASK(&r, KEPVEC_GROUP_LOOK | KEPVEC_GROUP_SUB_POINT | KEPVEC_GROUP_ORBIT);
    ScanAngles a{r.Elevation, r.Azimuth, r.Range, 0, 0, 0, 0};
    const double up[3] = {r.StationUp[0], r.StationUp[1], r.StationUp[2]};
    const double cosAngle = r.CosSubLatitude * r.CosSubLongitude * up[0] +
                            r.CosSubLatitude * r.SinSubLongitude * up[1] + r.SinSubLatitude * up[2];
    a.gap = std::acos(std::clamp(cosAngle, -1.0, 1.0)) - kCone;
    const double t = (r.NowDayNumber - r.EpochDayNumber) + (r.NowDayFraction - r.EpochDay);
    const double node = r.CurrentNode - (r.EpochSiderealAngle + 6.300388098529512 * t);
    const double cn = std::cos(node), sn = std::sin(node);
    const double si = r.SinInclination, ci = r.CosInclination;
    const double upAlongNode = up[0] * cn + up[1] * sn;
    const double upAhead = -up[0] * ci * sn + up[1] * ci * cn + up[2] * si;
    a.offPlane = std::abs(up[0] * si * sn - up[1] * si * cn + up[2] * ci);
    a.nodeFromStation = node - r.StationLongitude;
    const double satAlongNode =
        r.CosSubLatitude * (r.CosSubLongitude * cn + r.SinSubLongitude * sn);
    const double satAhead =
        r.CosSubLatitude * ci * (r.SinSubLongitude * cn - r.CosSubLongitude * sn) +
        r.SinSubLatitude * si;
    const double ahead = std::atan2(upAhead, upAlongNode) - std::atan2(satAhead, satAlongNode);
    a.ahead = ahead < 0 ? ahead + 2 * kPi : ahead;
    return a;
}

// Four prepared records as the batch reads them, a lane each.
coarse_batch::Satellites Gather(const SatelliteRecord *r) {
    coarse_batch::Satellites s{};
    for (std::size_t i = 0; i < coarse_batch::kLanes; ++i) {
        s.MeanAnomaly[i] = r[i].MeanAnomaly;
        s.MeanMotion[i] = r[i].MeanMotion;
        s.DragCoefficient[i] = r[i].DragCoefficient;
        s.ArgumentOfPerigee[i] = r[i].ArgumentOfPerigee;
        s.PerigeeRate[i] = r[i].PerigeeRate;
        s.AscendingNode[i] = r[i].AscendingNode;
        s.NodeRate[i] = r[i].NodeRate;
        s.Eccentricity[i] = r[i].Eccentricity;
        s.SemiMajorAxis[i] = r[i].SemiMajorAxis;
        s.SemiMinorAxis[i] = r[i].SemiMinorAxis;
        s.CosInclination[i] = r[i].CosInclination;
        s.SinInclination[i] = r[i].SinInclination;
        s.EpochSiderealAngle[i] = r[i].EpochSiderealAngle;
        for (std::size_t k = 0; k < 3; ++k) {
            s.StationPosition[k][i] = r[i].StationPosition[k];
            s.StationUp[k][i] = r[i].StationUp[k];
            s.StationNorth[k][i] = r[i].StationNorth[k];
        }
        s.StationEast[0][i] = r[i].StationEast[0];
        s.StationEast[1][i] = r[i].StationEast[1];
        s.cone[i] = kCone;
        s.stationMeridian[i] = r[i].StationLongitude;
    }
    return s;
}

// The largest difference of an angle's two values, whole turns of `turn` apart counted as none.
double AngleDifference(double a, double b, double turn) {
    const double d = std::abs(a - b);
    return std::min(d, std::abs(d - turn));
}

struct Differences {
    double el = 0, az = 0, range = 0, gap = 0, ahead = 0;
    void Add(const ScanAngles &a, const coarse_batch::Samples &b, std::size_t lane) {
        el = std::max(el, std::abs(a.el - b.el[lane]));
        az = std::max(az, AngleDifference(a.az, b.az[lane], 360));
        range = std::max(range, std::abs(a.range - b.range[lane]));
        gap = std::max(gap, std::abs(a.gap - b.gap[lane]));
        ahead = std::max(ahead, AngleDifference(a.ahead, b.ahead[lane], 2 * kPi));
    }
};

// The first state.range(0) sets of the shared catalogue (64 fit in the caches; all 976
// of the 979 that make whole groups of four do not) seen from Leiden, each at its own
// instants: a scan sample of every set one at a time, then four at a time, over the same
// instants, in alternating blocks. Nanoseconds of processor time per sample each way (the batch's
// per lane), their ratio, the batch's Kepler passes (its slowest lane's), and the largest
// differences of their results (deg, km, rad).
void BM_CoarseSample(benchmark::State &state) {
    if (!vector_maths::HasAvx2()) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    const std::vector<kepvec_test::Elements> sets =
        kepvec_test::ReadElementSets(kepvec_test::kSharedDataDir + "/satellites-2018.tle");
    const std::size_t n = std::min(sets.size(), static_cast<std::size_t>(state.range(0))) /
                          coarse_batch::kLanes * coarse_batch::kLanes;
    if (n == 0) {
        state.SkipWithError("satellites-2018.tle not found (set GS_SHARED_DATA_DIR)");
        return;
    }
    std::vector<SatelliteRecord> records(n);
    std::vector<double> days(n);
    for (std::size_t i = 0; i < n; ++i) {
        records[i] = kepvec_test::Filled(sets[i], kepvec_test::kLeiden);
        PROCINIT(&records[i], 0);
        days[i] = static_cast<double>(i % 97) * 1e-3;
    }
    std::vector<coarse_batch::Satellites> groups;
    for (std::size_t g = 0; g < n; g += coarse_batch::kLanes)
        groups.push_back(Gather(&records[g]));
    std::vector<ScanAngles> scalar(n);
    std::vector<coarse_batch::Samples> batched(groups.size());
    double scalarSeconds = 0, batchedSeconds = 0, passes = 0;
    Differences most;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        for (std::size_t i = 0; i < n; ++i)
            scalar[i] = ScalarScanSample(records[i], days[i]);
        benchmark::ClobberMemory();
        const double t1 = ThreadSeconds();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // The instants exactly as the library works them out from the record's.
            coarse_batch::Lanes t;
            for (std::size_t k = 0; k < coarse_batch::kLanes; ++k) {
                const SatelliteRecord &r = records[g * coarse_batch::kLanes + k];
                t[k] = (r.NowDayNumber - r.EpochDayNumber) + (r.NowDayFraction - r.EpochDay);
            }
            coarse_batch::Evaluate(groups[g], t, batched[g]);
        }
        benchmark::ClobberMemory();
        const double t2 = ThreadSeconds();
        scalarSeconds += t1 - t0;
        batchedSeconds += t2 - t1;
        for (std::size_t i = 0; i < n; ++i) {
            most.Add(scalar[i], batched[i / coarse_batch::kLanes], i % coarse_batch::kLanes);
            // On to the next instant, a coarse step of one to five minutes.
            days[i] += static_cast<double>(60 + 60 * (i % 5)) / 86400;
        }
        for (const coarse_batch::Samples &b : batched)
            passes += b.keplerPasses;
    }
    const double samples = static_cast<double>(state.iterations()) * static_cast<double>(n);
    state.counters["scalar_ns"] = scalarSeconds / samples * 1e9;
    state.counters["batched_ns"] = batchedSeconds / samples * 1e9;
    state.counters["speedup"] = scalarSeconds / batchedSeconds;
    state.counters["kepler_passes"] = passes * coarse_batch::kLanes / samples;
    state.counters["max_el_diff"] = most.el;
    state.counters["max_az_diff"] = most.az;
    state.counters["max_range_diff"] = most.range;
    state.counters["max_gap_diff"] = most.gap;
    state.counters["max_ahead_diff"] = most.ahead;
}

const bool kRegistered = [] {
    for (const Case &c : kCases) {
        benchmark::RegisterBenchmark(("BM_Throughput/" + std::string(c.name)).c_str(),
                                     BM_Throughput, c);
        benchmark::RegisterBenchmark(("BM_Accuracy/" + std::string(c.name)).c_str(), BM_Accuracy, c)
            ->Iterations(1);
    }
    benchmark::RegisterBenchmark("BM_CoarseSample", BM_CoarseSample)->Arg(64)->Arg(976);
    return true;
}();

}  // namespace
