// Exports of kepvec (placeholder until the model lands).
#include "kepvec.h"

extern "C" {

KEPVEC_API int16_t PROCINIT(SatelliteRecord *record, int16_t sunOnly) {
    record->SunOnly = sunOnly;
    return 0;
}

KEPVEC_API int16_t PROCSATVEC(SatelliteRecord *) { return 0; }

KEPVEC_API int16_t WEP(int16_t) { return 1; }
}
