// The three exports of libkepvec.so.
#include "steps.h"

using namespace kepvec;

extern "C" {

KEPVEC_API int16_t PROCINIT(SatelliteRecord *record, int16_t sunOnly) {
    record->SunOnly = sunOnly;
    InitStation(record);
    InitEpoch(record);
    InitSunReference(record);
    if (record->SunOnly != 0) return 0;
    InitOrbit(record);
    InitAttitude(record);
    return 0;
}

KEPVEC_API int16_t PROCSATVEC(SatelliteRecord *record) {
    const Instant instant = TimeTerms(record);
    if (record->SunOnly != 0) {
        StoreSubSolarPoint(record, instant, SunDirection(record, instant));
        return 0;
    }
    // The sun's direction depends on the instant alone; taking it first lets it overlap
    // with the satellite's steps.
    const Vec3 sun = SunDirection(record, instant);
    const SatelliteState sat = PropagateSatellite(record, instant);
    StoreIlluminationAndEclipse(record, sat, sun);
    StoreSubSolarPoint(record, instant, sun);
    StoreVisibility(record, sat, sun);
    StoreSunInOrbitPlane(record, sat, sun);
    return 0;
}

KEPVEC_API int16_t WEP(int16_t /*exitType*/) {
    return 1;
}
}
