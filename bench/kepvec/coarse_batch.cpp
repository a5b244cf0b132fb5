// The batched coarse sample: every step of kepvec/propagation.cpp that the look angles, the
// sub-point and the orbit's angles need, and the scan sample's angles of
// gstation/prediction/pass_sampling.cpp, with a lane a satellite. The elementary functions
// are the same ones (atan2 and asin stand for the model's quadrant-folded arctangents), so
// that the time compares what batching and libmvec save, and no other shortcut.
#include "coarse_batch.h"

#include <numbers>

#include "libmvec.h"

namespace coarse_batch {

namespace {

using V = __m256d;

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kRadToDeg = 180 / std::numbers::pi;
constexpr double kSiderealRate = 6.300388098529512;  // rad/day, as the library's
constexpr double kKeplerTolerance = 0.00001;         // rad, as the library's
// Far above the passes of any set of the shared catalogue (a few dozen at e = 0.9); a lane
// still unsettled then keeps its last pass, which is good enough for a time measurement.
constexpr int kKeplerPassLimit = 1000;

V Load(const Lanes &x) {
    return _mm256_loadu_pd(x);
}
void Store(Lanes &x, V v) {
    _mm256_storeu_pd(x, v);
}
V Splat(double x) {
    return _mm256_set1_pd(x);
}
V Abs(V x) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}
V Select(V mask, V yes, V no) {
    return _mm256_blendv_pd(no, yes, mask);
}
// The model's arctangent folded into [0, 2 pi).
V Fold(V angle) {
    return Select(_mm256_cmp_pd(angle, Splat(0), _CMP_LT_OQ), angle + Splat(kTwoPi), angle);
}

struct Kepler {
    V c, s, q;
    int passes;
};

// The library's iteration from E = M, each lane held at its last pass once its correction is
// below the tolerance: the vector runs as many passes as its slowest lane.
Kepler SolveKepler(V M, V e) {
    Kepler k{Splat(1), Splat(0), Splat(1), 0};
    V E = M;
    V active = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (; k.passes < kKeplerPassLimit && _mm256_movemask_pd(active) != 0; ++k.passes) {
        const V s = _ZGVdN4v_sin(E), c = _ZGVdN4v_cos(E);
        const V q = Splat(1) - e * c;
        const V delta = (E - e * s - M) / q;
        k.c = Select(active, c, k.c);
        k.s = Select(active, s, k.s);
        k.q = Select(active, q, k.q);
        E = Select(active, E - delta, E);
        active =
            _mm256_and_pd(active, _mm256_cmp_pd(Abs(delta), Splat(kKeplerTolerance), _CMP_GE_OQ));
    }
    return k;
}

struct Vec {
    V x, y, z;
};

// The earth-fixed position and the current node, as PropagateSatellite has them.
struct Position {
    Vec Pe;
    V RS, node;
    int passes;
};

Position Propagate(const Satellites &s, V T) {
    const V DT = Load(s.DragCoefficient) * T / Splat(2);
    const V KD = Splat(1) + Splat(4) * DT, KDP = Splat(1) - Splat(7) * DT;
    const V G = Load(s.EpochSiderealAngle) + Splat(kSiderealRate) * T;
    V M = Load(s.MeanAnomaly) + Load(s.MeanMotion) * T * (Splat(1) - Splat(3) * DT);
    M = M -
        _mm256_round_pd(M / Splat(kTwoPi), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC) * Splat(kTwoPi);
    const V perigee = Load(s.ArgumentOfPerigee) + Load(s.PerigeeRate) * T * KDP;
    const V node = Load(s.AscendingNode) + Load(s.NodeRate) * T * KDP;
    const V e = Load(s.Eccentricity);
    const Kepler k = SolveKepler(M, e);
    const V CW = _ZGVdN4v_cos(perigee), SW = _ZGVdN4v_sin(perigee);
    const V CQ = _ZGVdN4v_cos(node), SQ = _ZGVdN4v_sin(node);
    const V CT = _ZGVdN4v_cos(-G), ST = _ZGVdN4v_sin(-G);
    const V CI = Load(s.CosInclination), SI = Load(s.SinInclination);
    const V A = Load(s.SemiMajorAxis) * KD, B = Load(s.SemiMinorAxis) * KD;
    const V x0 = A * (k.c - e), y0 = B * k.s;
    const Vec Pc{(CW * CQ - SW * CI * SQ) * x0 + (-SW * CQ - CW * CI * SQ) * y0,
                 (CW * SQ + SW * CI * CQ) * x0 + (-SW * SQ + CW * CI * CQ) * y0,
                 SW * SI * x0 + CW * SI * y0};
    return {{Pc.x * CT - Pc.y * ST, Pc.x * ST + Pc.y * CT, Pc.z}, A * k.q, node, k.passes};
}

// The sub-point's sines and cosines, as the record holds them.
struct SubPoint {
    V cosLat, sinLat, cosLon, sinLon;
};

SubPoint SubPointOf(const Position &p) {
    const V lon = Fold(_ZGVdN4vv_atan2(p.Pe.y, p.Pe.x));
    const V lat = _ZGVdN4v_asin(p.Pe.z / p.RS);
    return {_ZGVdN4v_cos(lat), _ZGVdN4v_sin(lat), _ZGVdN4v_cos(lon), _ZGVdN4v_sin(lon)};
}

void Observe(const Satellites &s, const Position &p, Samples &out) {
    const Vec r{p.Pe.x - Load(s.StationPosition[0]), p.Pe.y - Load(s.StationPosition[1]),
                p.Pe.z - Load(s.StationPosition[2])};
    const V range = _mm256_sqrt_pd(r.x * r.x + r.y * r.y + r.z * r.z);
    const Vec d{r.x / range, r.y / range, r.z / range};
    const V up =
        d.x * Load(s.StationUp[0]) + d.y * Load(s.StationUp[1]) + d.z * Load(s.StationUp[2]);
    const V east = d.x * Load(s.StationEast[0]) + d.y * Load(s.StationEast[1]);
    const V north = d.x * Load(s.StationNorth[0]) + d.y * Load(s.StationNorth[1]) +
                    d.z * Load(s.StationNorth[2]);
    Store(out.el, _ZGVdN4v_asin(up) * Splat(kRadToDeg));
    Store(out.az, Fold(_ZGVdN4vv_atan2(east, north)) * Splat(kRadToDeg));
    Store(out.range, range);
}

// The scan sample's angles from the sub-point and the current node.
void AgainstOrbit(const Satellites &s, V T, const Position &p, const SubPoint &sp, Samples &out) {
    const V up0 = Load(s.StationUp[0]), up1 = Load(s.StationUp[1]), up2 = Load(s.StationUp[2]);
    const V cosAngle = sp.cosLat * sp.cosLon * up0 + sp.cosLat * sp.sinLon * up1 + sp.sinLat * up2;
    const V clamped = _mm256_max_pd(Splat(-1), _mm256_min_pd(Splat(1), cosAngle));
    Store(out.gap, _ZGVdN4v_acos(clamped) - Load(s.cone));
    const V node = p.node - (Load(s.EpochSiderealAngle) + Splat(kSiderealRate) * T);
    const V cn = _ZGVdN4v_cos(node), sn = _ZGVdN4v_sin(node);
    const V ci = Load(s.CosInclination), si = Load(s.SinInclination);
    const V upAlongNode = up0 * cn + up1 * sn;
    const V upAhead = -up0 * ci * sn + up1 * ci * cn + up2 * si;
    Store(out.offPlane, Abs(up0 * si * sn - up1 * si * cn + up2 * ci));
    Store(out.nodeFromStation, node - Load(s.stationMeridian));
    const V satAlongNode = sp.cosLat * (sp.cosLon * cn + sp.sinLon * sn);
    const V satAhead = sp.cosLat * ci * (sp.sinLon * cn - sp.cosLon * sn) + sp.sinLat * si;
    Store(out.ahead,
          Fold(_ZGVdN4vv_atan2(upAhead, upAlongNode) - _ZGVdN4vv_atan2(satAhead, satAlongNode)));
}

}  // namespace

void Evaluate(const Satellites &s, const Lanes &days, Samples &out) {
    const V T = Load(days);
    const Position p = Propagate(s, T);
    Observe(s, p, out);
    AgainstOrbit(s, T, p, SubPointOf(p), out);
    out.keplerPasses = p.passes;
}

}  // namespace coarse_batch
