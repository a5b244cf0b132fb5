#include "devices/rotator_device.h"

#include <algorithm>

namespace gstation {

Pointing RotatorLimits::clamp(const Pointing &p) const {
    return {std::clamp(p.azimuth, minAzimuth, maxAzimuth),
            std::clamp(p.elevation, minElevation, maxElevation)};
}

RotatorDevice::~RotatorDevice() = default;

}  // namespace gstation
