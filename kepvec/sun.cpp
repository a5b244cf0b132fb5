// PROCSATVEC's sun steps: the squint angle, a low-precision sun direction, illumination,
// the earth's shadow cylinder, the sub-solar point, visibility by eye and the sun seen
// from the orbit plane; the shadow, the sub-solar point and the visibility also alone.
#include "steps.h"

namespace kepvec {

void StoreSquint(SatelliteRecord *record, const SatelliteState &sat) {
    const double cosine =
        record->AttitudeMode == 3 ? Dot(sat.Pe, sat.d) / sat.RS : -Dot(sat.Ae, sat.d);
    record->Squint = RadToDeg(ArcCos(cosine));  // not folded: 120 degrees gives -240
}

Vec3 SunDirection(const SatelliteRecord *record, const Instant &t) {
    const double MAS = DegToRad(SunAnomalyRate * t.T) + record->EpochSunAnomaly;
    const double TAS = record->EpochSunLongitude + SunMeanRate * t.T +
                       SunCentreTerm1 * std::sin(MAS) + SunCentreTerm2 * std::sin(2 * MAS);
    const SinCosPair tas = SinCos(TAS);
    return {tas.cos, tas.sin * record->CosObliquity, tas.sin * record->SinObliquity};
}

void StoreIllumination(SatelliteRecord *record, const SatelliteState &sat, const Vec3 &sun) {
    if (record->AttitudeMode != 0) {
        const double cua = -Dot(sat.Ac, sun);
        record->Illumination = SineOfCosine(cua) * 100;
    }
}

void StoreEclipse(SatelliteRecord *record, const SatelliteState &sat, const Vec3 &sun) {
    // Distance from the earth-sun line in equatorial radii, and on which side.
    const double cur = -Dot(sat.Pc, sun) / sat.RS;
    const double umd = SineOfCosine(cur) * sat.RS / EquatorialRadius;
    record->Eclipsed = (umd <= 1 && cur >= 0) ? 1 : 0;
}

void StoreSubSolarPoint(SatelliteRecord *record, const Instant &t, const Vec3 &sun) {
    record->SunDeclination = RadToDeg(ArcSin(sun.z));  // not folded: -20 gives 340
    double ra = RadToDeg(std::atan(sun.y / sun.x));
    if (sun.x < 0) ra += 180;
    if (ra < 0) ra += 360;
    record->SunLongitude = -Mod360(Mod360(RadToDeg(t.G)) - Mod360(ra));
}

void StoreVisibility(SatelliteRecord *record, const SatelliteState &sat, const Vec3 &sun) {
    const Vec3 se = ToEarthFixed(sun, sat.turn);
    const double sunup = Dot(se, StationUpOf(record));
    // The elevation of the state, not the record's: the look angles may not be asked for.
    record->Visible =
        (sunup < TwilightLimit && record->Eclipsed == 0 && sat.elevation >= 0) ? 1 : 0;
}

void StoreSunInOrbitPlane(SatelliteRecord *record, const SatelliteState &sat, const Vec3 &sun) {
    const Vec3 so = ApplyTransposed(sat.W, sun);
    record->SunOrbitLatitude = RadToDeg(ArcSin(so.z));
    record->SunOrbitLongitude = RadToDeg(Atn2(so.y, so.x));
}

void StoreShadowSteps(SatelliteRecord *record, const Instant &t, const SatelliteState &sat,
                      const Vec3 &sun) {
    StoreEclipse(record, sat, sun);
    StoreSubSolarPoint(record, t, sun);
    StoreVisibility(record, sat, sun);
}

void StoreSunSteps(SatelliteRecord *record, const Instant &t, const SatelliteState &sat,
                   const Vec3 &sun) {
    StoreIllumination(record, sat, sun);
    StoreShadowSteps(record, t, sat, sun);
    StoreSunInOrbitPlane(record, sat, sun);
}

}  // namespace kepvec
