// Doppler correction of the transceiver's frequencies for a satellite moving along the line
// of sight at the range rate (km/s, positive while it recedes).
#pragma once

namespace gstation {

// What the station receives of a downlink sent at f0 (Hz): f0 (1 - rdot / c).
double receivedDownlink(double f0, double rangeRate);

// What the station must send for the satellite to receive f0 (Hz): f0 / (1 - rdot / c).
double transmittedUplink(double f0, double rangeRate);

}  // namespace gstation
