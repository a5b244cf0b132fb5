// PROCSATVEC's satellite steps: mean anomaly with drag, Kepler's equation, the
// orbit-plane state rotated to the celestial and earth-fixed frames, and what the
// station sees of it.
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
            result[done] = SinCos(angle[done]);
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

void StoreLookAngles(SatelliteRecord *record, const Vec3 &d) {
    const double up = Dot(d, StationUpOf(record));
    // StationEast's z is 0, so its term is left out.
    const double east = d.x * record->StationEast[0] + d.y * record->StationEast[1];
    const double north = Dot(d, StationNorthOf(record));
    record->Azimuth = RadToDeg(Atn2(east, north));
    record->Elevation = RadToDeg(ArcSin(up));
    if (record->Elevation > 180) record->Elevation -= 360;
}

void StoreSubSatellitePoint(SatelliteRecord *record, const Vec3 &Pe, double RS) {
    const double lon = Atn2(Pe.y, Pe.x);
    const double lat = ArcSin(Pe.z / RS);
    record->FootprintAngle = ArcCos(EquatorialRadius / RS);
    const SinCosPair latSC = SinCos(lat);
    const SinCosPair lonSC = SinCos(lon);
    const SinCosPair footSC = SinCos(record->FootprintAngle);
    record->CosSubLatitude = latSC.cos;
    record->SinSubLatitude = latSC.sin;
    record->CosSubLongitude = lonSC.cos;
    record->SinSubLongitude = lonSC.sin;
    record->SinFootprint = footSC.sin;
    record->CosFootprint = footSC.cos;
    record->SubLongitude = RadToDeg(lon);
    if (record->SubLongitude > 180) record->SubLongitude -= 360;
    record->SubLatitude = RadToDeg(lat);
    if (record->SubLatitude > 180) record->SubLatitude -= 360;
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

SatelliteState PropagateSatellite(SatelliteRecord *record, const Instant &t) {
    const double T = t.T;
    const double e = record->Eccentricity;

    // Mean anomaly with drag, reduced by whole orbits toward zero.
    double M = record->MeanAnomaly + record->MeanMotion * T * (1 - 3 * t.DT);
    const double DR = IntPart(M / TwoPi);
    M = M - DR * TwoPi;
    record->OrbitNumber = record->EpochOrbit + DR;

    record->CurrentPerigee = record->ArgumentOfPerigee + record->PerigeeRate * T * t.KDP;
    record->CurrentNode = record->AscendingNode + record->NodeRate * T * t.KDP;
    SideAngles side{{record->CurrentPerigee, record->CurrentNode, -t.G}, {}, 0};

    const KeplerPass k = SolveKepler(M, e, side);

    SatelliteState sat;
    sat.W = OrbitToCelestial(side.result[0], side.result[1], record->CosInclination,
                             record->SinInclination);
    sat.turn = side.result[2];

    const double A = record->SemiMajorAxis * t.KD;
    const double B = record->SemiMinorAxis * t.KD;
    sat.RS = A * k.q;
    record->Height = sat.RS - EquatorialRadius;
    record->Phase = record->PhaseUnits == 0 ? IntPart(M * 128 / Pi) : IntPart(M * 180 / Pi);

    const double n = record->MeanMotionPerSecond;
    const Vec3 P0{A * (k.c - e), B * k.s, 0};
    const Vec3 V0{-A * k.s / k.q * n, B * k.c / k.q * n, 0};

    sat.Pc = Apply(sat.W, P0);
    const Vec3 Vc = Apply(sat.W, V0);

    sat.Pe = ToEarthFixed(sat.Pc, sat.turn);
    const Vec3 Ve = ToEarthFixed(Vc, sat.turn);
    if (record->AttitudeMode == 0) {
        // The squint then refers to the unit radius vector; the antenna is not used.
        sat.Ac = {};
        sat.Ae = {sat.Pe.x / sat.RS, sat.Pe.y / sat.RS, sat.Pe.z / sat.RS};
    } else {
        sat.Ac = Apply(sat.W, AntennaVectorOf(record));
        sat.Ae = ToEarthFixed(sat.Ac, sat.turn);
    }

    // The sub-satellite point needs only Pe and RS; the range needs a square root and
    // three divisions first.
    StoreSubSatellitePoint(record, sat.Pe, sat.RS);

    const Vec3 station = StationPositionOf(record);
    const Vec3 r{sat.Pe.x - station.x, sat.Pe.y - station.y, sat.Pe.z - station.z};
    record->Range = std::sqrt(Dot(r, r));
    sat.d = {r.x / record->Range, r.y / record->Range, r.z / record->Range};
    StoreSquint(record, sat);

    StoreLookAngles(record, sat.d);

    record->RangeRate = (Ve.x - record->StationVelocity[0]) * sat.d.x +
                        (Ve.y - record->StationVelocity[1]) * sat.d.y + Ve.z * sat.d.z;
    return sat;
}

}  // namespace kepvec
