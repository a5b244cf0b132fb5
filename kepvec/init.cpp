// PROCINIT's steps: station vectors on the WGS-84 ellipsoid, the epoch, the sun's
// reference angles and the satellite's orbit constants and attitude vector.
#include "steps.h"

namespace kepvec {

// Turns the host's inputs in the record into the constants that PROCSATVEC's steps read: station
// vectors, epoch, sun angles, orbit rates and antenna vector. Results go back into the same
// record, and several inputs are overwritten in new units, so a second run needs freshly filled
// inputs or it converts them twice. InitEpoch must precede InitSunReference, which reads the split
// epoch; in sun-only mode PROCINIT stops after these.
void InitStation(SatelliteRecord *record) {
    record->StationLatitude = DegToRad(record->StationLatitude);
    record->StationLongitude = DegToRad(record->StationLongitude);
    record->StationHeight = record->StationHeight / 1000;  // m to km

    const SinCosPair lat = SinCos(record->StationLatitude);
    const SinCosPair lon = SinCos(record->StationLongitude);
    const double cp = lat.cos, sp = lat.sin, cl = lon.cos, sl = lon.sin;

    const double a2 = EquatorialRadius * EquatorialRadius;
    const double b2 = PolarRadius * PolarRadius;
    // At the equator d is the equatorial radius, at a pole the polar one, so rxy and rz there
    // reduce to that radius plus the height.
    const double d = std::sqrt(cp * cp * a2 + sp * sp * b2);
    const double rxy = a2 / d + record->StationHeight;
    const double rz = b2 / d + record->StationHeight;

    record->StationUp[0] = cp * cl;
    record->StationUp[1] = cp * sl;
    record->StationUp[2] = sp;
    record->StationEast[0] = -sl;
    record->StationEast[1] = cl;
    record->StationEast[2] = 0;
    record->StationNorth[0] = -sp * cl;
    record->StationNorth[1] = -sp * sl;
    record->StationNorth[2] = cp;

    record->StationPosition[0] = rxy * record->StationUp[0];
    record->StationPosition[1] = rxy * record->StationUp[1];
    record->StationPosition[2] = rz * record->StationUp[2];

    // Earth's rotation crossed with the position; the z part is zero, so the range rate uses the
    // satellite's z velocity alone.
    record->StationVelocity[0] = -SiderealRatePerSecond * record->StationPosition[1];
    record->StationVelocity[1] = SiderealRatePerSecond * record->StationPosition[0];
}

void InitEpoch(SatelliteRecord *record) {
    if (record->SunOnly != 0) {
        record->EpochYear = DefaultEpochYear;
        record->EpochDay = DefaultEpochDay;
    }
    // The default epoch 170.18056059 splits into 170 and 0.18056059; with 728308 for day 0 of
    // 1995, the day number is 728478.
    const double whole = IntPart(record->EpochDay);
    record->EpochDayNumber = DayNumber(record->EpochYear, 1, 0) + whole;
    record->EpochDay = record->EpochDay - whole;
}

void InitSunReference(SatelliteRecord *record) {
    record->Obliquity = DegToRad(ObliquityDegrees);
    const SinCosPair obliquity = SinCos(record->Obliquity);
    record->CosObliquity = obliquity.cos;
    record->SinObliquity = obliquity.sin;

    record->SunEpochDays =
        record->EpochDayNumber - DayNumber(SunEpochYear, 1, 0) + record->EpochDay;
    const double siderealAtReference = DegToRad(SunEpochSiderealAngle);
    // None of these angles is reduced to one turn.
    record->EpochSiderealAngle = siderealAtReference + SiderealRate * record->SunEpochDays;
    record->EpochSunLongitude = siderealAtReference + SunMeanRate * record->SunEpochDays + Pi;
    record->EpochSunAnomaly = DegToRad(SunAnomalyRate * record->SunEpochDays + SunEpochAnomaly);
}

void InitOrbit(SatelliteRecord *record) {
    record->AscendingNode = DegToRad(record->AscendingNode);
    record->Inclination = DegToRad(record->Inclination);
    record->ArgumentOfPerigee = DegToRad(record->ArgumentOfPerigee);
    record->MeanAnomaly = DegToRad(record->MeanAnomaly);
    record->MeanMotion = record->MeanMotion * TwoPi;  // rev/day to rad/day
    record->DecayRate = record->DecayRate * TwoPi;    // rev/day^2 to rad/day^2

    record->MeanMotionPerSecond = record->MeanMotion / 86400;
    // Kepler's third law: 1 rev/day gives about 42241 km. A mean motion of 0 gives infinity.
    record->SemiMajorAxis =
        Power(EarthGravity / record->MeanMotionPerSecond / record->MeanMotionPerSecond, 1.0 / 3.0);
    record->SemiMinorAxis =
        record->SemiMajorAxis * std::sqrt(1 - record->Eccentricity * record->Eccentricity);

    const SinCosPair inclination = SinCos(record->Inclination);
    record->SinInclination = inclination.sin;
    record->CosInclination = inclination.cos;

    // Equals the equatorial radius over the orbit's semi-latus rectum; an eccentricity of 1 makes
    // the divisor zero.
    const double ratio =
        EquatorialRadius * record->SemiMajorAxis / (record->SemiMinorAxis * record->SemiMinorAxis);
    record->PrecessionConstant = ratio * ratio * J2Factor * record->MeanMotion;
    record->NodeRate = -record->PrecessionConstant * record->CosInclination;
    // Changes sign where the squared cosine is 1/5, near 63.4 degrees inclination.
    record->PerigeeRate = record->PrecessionConstant *
                          (5 * (record->CosInclination * record->CosInclination) - 1) / 2;
    // Positive decay gives a negative coefficient, so TimeTerms shrinks the orbit after the epoch.
    record->DragCoefficient = -2 * record->DecayRate / record->MeanMotion / 3;
}

// The angles stay in degrees in the record. Both zero give (-1, 0, 0), which points at the earth's
// centre from perigee.
void InitAttitude(SatelliteRecord *record) {
    const SinCosPair al = SinCos(DegToRad(record->AttitudeLongitude));
    const SinCosPair at = SinCos(DegToRad(record->AttitudeLatitude));
    record->AntennaVector[0] = -at.cos * al.cos;
    record->AntennaVector[1] = -at.cos * al.sin;
    record->AntennaVector[2] = -at.sin;
}

}  // namespace kepvec
