// The exports of libkepvec.so.
#include "steps.h"

using namespace kepvec;

namespace {

// PROCSATVEC's steps, each group's outputs written only when it is asked for. Inlined into
// both exports, so that PROCSATVEC's copy knows it wants every group.
[[gnu::always_inline]] inline void Evaluate(SatelliteRecord *record, Groups groups) {
    const Instant instant = TimeTerms(record);
    // The whole sun group or its shadow part: both need the sun's direction.
    const bool sunWanted = Wants(groups, KEPVEC_GROUP_SUN | KEPVEC_GROUP_SHADOW);
    if (record->SunOnly != 0) {
        if (sunWanted) StoreSubSolarPoint(record, instant, SunDirection(record, instant));
        return;
    }
    // The sun's direction depends on the instant alone; taking it first lets it overlap
    // with the satellite's steps.
    const Vec3 sun = sunWanted ? SunDirection(record, instant) : Vec3{};
    SatelliteState sat;  // filled with what the groups need, no more
    PropagateSatellite(record, instant, groups, sat);
    ObserveSatellite(record, sat, groups);
    if (sunWanted) {
        if (Wants(groups, KEPVEC_GROUP_SUN)) {
            StoreSunSteps(record, instant, sat, sun);
        } else {
            StoreShadowSteps(record, instant, sat, sun);
        }
    }
}

}  // namespace

extern "C" {

KEPVEC_API int16_t PROCINIT(SatelliteRecord *record, int16_t sunOnly) {
    record->SunOnly = sunOnly;
    InitStation(record);
    InitEpoch(record);
    InitSunReference(record);
    if (record->SunOnly != 0) return KEPVEC_OK;
    InitOrbit(record);
    InitAttitude(record);
    return KEPVEC_OK;
}

KEPVEC_API int16_t PROCSATVEC(SatelliteRecord *record) {
    Evaluate(record, KEPVEC_GROUP_ALL);
    return KEPVEC_OK;
}

KEPVEC_API int16_t PROCSATVECMASK(SatelliteRecord *record, uint16_t groups) {
    if ((groups & ~KEPVEC_GROUP_ALL) != 0) return KEPVEC_UNKNOWN_GROUP;
    Evaluate(record, groups);
    return KEPVEC_OK;
}

KEPVEC_API int16_t WEP(int16_t /*exitType*/) {
    return KEPVEC_EXIT;
}
}
