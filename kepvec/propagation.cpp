// PROCSATVEC's satellite steps: mean anomaly with drag, Kepler's equation, the
// orbit-plane state rotated to the celestial and earth-fixed frames, and what the
// station sees of it; each output group only when it is asked for.
#include "steps.h"

namespace kepvec {

namespace {

// The last pass of Kepler's iteration: cosine and sine of the eccentric anomaly before
// its last correction, and q = 1 - e cos E (RS / A).
struct KeplerPass {
    double c;
    double s;
    double q;
};

// The angles of the instant whose sines and cosines are wanted besides Kepler's: the
// current perigee, the current node and -G. Each pass of the iteration waits on the one
// before; working one of these out per pass lets the processor overlap the two chains.
struct SideAngles {
    static constexpr int kCount = 3;
    double angle[kCount];
    SinCosPair result[kCount];
    int done;

    void Next() {
        if (done < kCount) {
            // Straight into the result, not through a copy: this runs once a pass.
            ::sincos(angle[done], &result[done].sin, &result[done].cos);
            ++done;
        }
    }
    void Finish() {
        while (done < kCount)
            Next();
    }
};

// E - e sin E = M by halving the bracket [M - |e|, M + |e|], in which the left side less M
// changes sign for any finite e and M, down to neighbouring doubles. A non-finite input
// leaves the bracket NaN and gives NaN.
KeplerPass BisectKepler(double M, double e) {
    double lo = M - std::fabs(e), hi = M + std::fabs(e);
    // Each halving halves the bracket's width, so from any finite width it is down to
    // neighbouring doubles within about 2100 halvings; the bound only makes that plain.
    for (int n = 0; n < 2100; ++n) {
        const double mid = lo + (hi - lo) / 2;
        if (!(mid > lo && mid < hi)) break;
        if (mid - e * std::sin(mid) - M < 0)
            lo = mid;
        else
            hi = mid;
    }
    const SinCosPair sc = SinCos(lo + (hi - lo) / 2);
    return {sc.cos, sc.sin, 1 - e * sc.cos};
}

KeplerPass SolveKepler(double M, double e, SideAngles &side) {
    double E = M;
    for (int n = 0; n < KeplerPassLimit; ++n) {
        const SinCosPair sc = SinCos(E);
        const KeplerPass pass = {sc.cos, sc.sin, 1 - e * sc.cos};
        const double delta = (E - e * sc.sin - M) / pass.q;
        side.Next();
        E = E - delta;
        if (std::fabs(delta) < KeplerTolerance) {
            side.Finish();
            return pass;
        }
        if (!std::isfinite(E)) break;  // run off to an infinity: no later pass can settle
    }
    // Not settled within the limit, or run off: near e = 1 from a few anomalies, e >= 1,
    // or a non-finite input.
    side.Finish();
    return BisectKepler(M, e);
}

// W from the sines and cosines of the current perigee (w) and node (q).
Rotation OrbitToCelestial(const SinCosPair &w, const SinCosPair &q, double CI, double SI) {
    const double CW = w.cos, SW = w.sin, CQ = q.cos, SQ = q.sin;
    // clang-format off
    return {CW * CQ - SW * CI * SQ,  -SW * CQ - CW * CI * SQ,  SI * SQ,
            CW * SQ + SW * CI * CQ,  -SW * SQ + CW * CI * CQ,  -SI * CQ,
            SW * SI,                 CW * SI,                  CI};
    // clang-format on
}

// The mean anomaly and the drifting perigee and node at the instant.
struct OrbitAngles {
    double M;        // mean anomaly, reduced by whole orbits toward zero
    double DR;       // the whole orbits taken off
    double perigee;  // CurrentPerigee
    double node;     // CurrentNode
};

OrbitAngles OrbitAnglesAt(const SatelliteRecord *record, const Instant &t) {
    OrbitAngles o;
    // Mean anomaly with drag, reduced by whole orbits toward zero.
    const double M = record->MeanAnomaly + record->MeanMotion * t.T * (1 - 3 * t.DT);
    o.DR = IntPart(M / TwoPi);
    o.M = M - o.DR * TwoPi;
    o.perigee = record->ArgumentOfPerigee + record->PerigeeRate * t.T * t.KDP;
    o.node = record->AscendingNode + record->NodeRate * t.T * t.KDP;
    return o;
}

// The orbit's angles and the phase, whichever of their groups are asked for.
void StoreOrbitAngles(SatelliteRecord *record, const OrbitAngles &o, Groups groups) {
    if (Wants(groups, KEPVEC_GROUP_ORBIT)) {
        record->OrbitNumber = record->EpochOrbit + o.DR;
        record->CurrentPerigee = o.perigee;
        record->CurrentNode = o.node;
    }
    if (Wants(groups, KEPVEC_GROUP_FOOTPRINT))
        record->Phase = record->PhaseUnits == 0 ? IntPart(o.M * 128 / Pi) : IntPart(o.M * 180 / Pi);
}

// The antenna vector in both frames; in attitude mode 0 the squint refers to the unit radius
// vector instead, and the antenna is not used.
void PointAntenna(const SatelliteRecord *record, SatelliteState &sat) {
    if (record->AttitudeMode == 0) {
        sat.Ac = {};
        sat.Ae = {sat.Pe.x / sat.RS, sat.Pe.y / sat.RS, sat.Pe.z / sat.RS};
    } else {
        sat.Ac = Apply(sat.W, AntennaVectorOf(record));
        sat.Ae = ToEarthFixed(sat.Ac, sat.turn);
    }
}

// The sub-satellite point and the footprint, whichever of the two groups are asked for. The
// angles come first and their sines and cosines after them, so that the three chains of an
// arctangent and a sine overlap.
void StoreSubSatellitePoint(SatelliteRecord *record, const Vec3 &Pe, double RS, Groups groups) {
    const bool point = Wants(groups, KEPVEC_GROUP_SUB_POINT);
    const bool footprint = Wants(groups, KEPVEC_GROUP_FOOTPRINT);
    double lon = 0, lat = 0, angle = 0;
    if (point) {
        lon = Atn2(Pe.y, Pe.x);
        lat = ArcSin(Pe.z / RS);
    }
    if (footprint) angle = ArcCos(EquatorialRadius / RS);
    if (point) {
        const SinCosPair latSC = SinCos(lat);
        const SinCosPair lonSC = SinCos(lon);
        record->CosSubLatitude = latSC.cos;
        record->SinSubLatitude = latSC.sin;
        record->CosSubLongitude = lonSC.cos;
        record->SinSubLongitude = lonSC.sin;
        record->SubLongitude = RadToDeg(lon);
        if (record->SubLongitude > 180) record->SubLongitude -= 360;
        record->SubLatitude = RadToDeg(lat);
        if (record->SubLatitude > 180) record->SubLatitude -= 360;
        record->Height = RS - EquatorialRadius;
    }
    if (footprint) {
        const SinCosPair footSC = SinCos(angle);
        record->FootprintAngle = angle;
        record->SinFootprint = footSC.sin;
        record->CosFootprint = footSC.cos;
    }
}

double ElevationOf(const SatelliteRecord *record, const Vec3 &d) {
    const double up = Dot(d, StationUpOf(record));
    double elevation = RadToDeg(ArcSin(up));
    if (elevation > 180) elevation -= 360;
    return elevation;
}

double AzimuthOf(const SatelliteRecord *record, const Vec3 &d) {
    // StationEast's z is 0, so its term is left out.
    const double east = d.x * record->StationEast[0] + d.y * record->StationEast[1];
    const double north = Dot(d, StationNorthOf(record));
    return RadToDeg(Atn2(east, north));
}

}  // namespace

Instant TimeTerms(const SatelliteRecord *record) {
    Instant t{};
    t.T = (record->NowDayNumber - record->EpochDayNumber) +
          (record->NowDayFraction - record->EpochDay);
    t.G = record->EpochSiderealAngle + SiderealRate * t.T;
    t.DT = record->DragCoefficient * t.T / 2;
    t.KD = 1 + 4 * t.DT;
    t.KDP = 1 - 7 * t.DT;
    return t;
}

void PropagateSatellite(SatelliteRecord *record, const Instant &t, Groups groups,
                        SatelliteState &sat) {
    const OrbitAngles o = OrbitAnglesAt(record, t);
    StoreOrbitAngles(record, o, groups);
    if (!Wants(groups, kPositionGroups)) return;

    const double e = record->Eccentricity;
    SideAngles side{{o.perigee, o.node, -t.G}, {}, 0};
    const KeplerPass k = SolveKepler(o.M, e, side);
    sat.W = OrbitToCelestial(side.result[0], side.result[1], record->CosInclination,
                             record->SinInclination);
    sat.turn = side.result[2];

    const double A = record->SemiMajorAxis * t.KD;
    const double B = record->SemiMinorAxis * t.KD;
    sat.RS = A * k.q;
    const Vec3 P0{A * (k.c - e), B * k.s, 0};
    sat.Pc = Apply(sat.W, P0);
    sat.Pe = ToEarthFixed(sat.Pc, sat.turn);
    if (Wants(groups, KEPVEC_GROUP_RANGE_RATE)) {
        const double n = record->MeanMotionPerSecond;
        const Vec3 V0{-A * k.s / k.q * n, B * k.c / k.q * n, 0};
        sat.Ve = ToEarthFixed(Apply(sat.W, V0), sat.turn);
    }
    if (Wants(groups, KEPVEC_GROUP_SUN | KEPVEC_GROUP_FOOTPRINT)) PointAntenna(record, sat);
    StoreSubSatellitePoint(record, sat.Pe, sat.RS, groups);
}

void ObserveSatellite(SatelliteRecord *record, SatelliteState &sat, Groups groups) {
    if (!Wants(groups, kSightGroups)) return;
    const Vec3 station = StationPositionOf(record);
    const Vec3 r{sat.Pe.x - station.x, sat.Pe.y - station.y, sat.Pe.z - station.z};
    const double range = std::sqrt(Dot(r, r));
    sat.d = {r.x / range, r.y / range, r.z / range};
    if (Wants(groups, KEPVEC_GROUP_FOOTPRINT)) StoreSquint(record, sat);
    // The sun's visibility test needs the elevation too.
    if (Wants(groups, KEPVEC_GROUP_LOOK | KEPVEC_GROUP_SUN | KEPVEC_GROUP_SHADOW))
        sat.elevation = ElevationOf(record, sat.d);
    if (Wants(groups, KEPVEC_GROUP_LOOK)) {
        record->Azimuth = AzimuthOf(record, sat.d);
        record->Elevation = sat.elevation;
        record->Range = range;
    }
    if (Wants(groups, KEPVEC_GROUP_RANGE_RATE))
        record->RangeRate = (sat.Ve.x - record->StationVelocity[0]) * sat.d.x +
                            (sat.Ve.y - record->StationVelocity[1]) * sat.d.y + sat.Ve.z * sat.d.z;
}

}  // namespace kepvec
