// Position read-out through the 8-bit A/D converter behind ControlPort and DataPort.
#pragma once

#include <cstdint>

#include "rotator.h"

namespace rotator {

// One select cycle on controlPort, the settle wait, then the count from dataPort (0 to 255).
uint16_t AzimuthAdCycle(uint16_t controlPort, uint16_t dataPort);
uint16_t ElevationAdCycle(uint16_t controlPort, uint16_t dataPort);

}  // namespace rotator
