// The adapters behind openRotator and openTransceiver, one per device kind.
#pragma once

#include <memory>
#include <string>

#include "devices/device_config.h"

namespace gstation {

// Each returns nullptr with `why` set when the device cannot be opened. The configuration
// has been validated.
std::unique_ptr<RotatorDevice> openAdRotator(const RotatorConfig &config, std::string &why);
std::unique_ptr<RotatorDevice> openFodtrackRotator(const RotatorConfig &config, std::string &why);
std::unique_ptr<RotatorDevice> openIf100Rotator(const RotatorConfig &config, std::string &why);
std::unique_ptr<RotatorDevice> openRotorGateway(const RotatorConfig &config, std::string &why);
std::unique_ptr<RotatorDevice> openRotctldRotator(const RotatorConfig &config, std::string &why);
std::unique_ptr<Transceiver> openRigTransceiver(const RigConfig &config, std::string &why);
std::unique_ptr<Transceiver> openRigctldTransceiver(const RigConfig &config, std::string &why);

// The compass bearing of an unfolded azimuth, [0, 360).
double compassAzimuth(double unfolded);

}  // namespace gstation
