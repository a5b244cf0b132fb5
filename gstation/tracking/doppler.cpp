#include "tracking/doppler.h"

#include "prediction/look.h"

namespace gstation {

double receivedDownlink(double f0, double rangeRate) {
    return f0 * (1.0 - rangeRate / kSpeedOfLight);
}

double transmittedUplink(double f0, double rangeRate) {
    return f0 / (1.0 - rangeRate / kSpeedOfLight);
}

}  // namespace gstation
