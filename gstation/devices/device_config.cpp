#include "devices/device_config.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "devices/adapters.h"

namespace gstation {
namespace {

// What limits a rotctld rotator may be given before its daemon says its own.
constexpr RotatorLimits kRotctldWidest{-360.0, 720.0, -90.0, 180.0};

constexpr std::array<std::pair<DopplerVfos, std::string_view>, 4> kDopplerNames{{
    {DopplerVfos::Split, "split"},
    {DopplerVfos::Vfo, "vfo"},
    {DopplerVfos::MainSub, "main-sub"},
    {DopplerVfos::Simplex, "simplex"},
}};

RotatorLimits kindLimits(const RotatorConfig &config) {
    switch (config.kind) {
        case RotatorKind::Ad:
            return {180.0, 180.0 + config.ad.azimuthTravel, 0.0, 90.0};
        case RotatorKind::Fodtrack:
            return {180.0, 539.0, 0.0, 180.0};
        case RotatorKind::If100:
            return {180.0, 539.0, 0.0, 179.0};
        case RotatorKind::Rotor:
            return {0.0, 360.0, 0.0, 180.0};
        case RotatorKind::Rotctld:
            return kRotctldWidest;
    }
    return {};
}

}  // namespace

std::string_view rotatorKindName(RotatorKind kind) {
    constexpr std::array<std::string_view, 5> kNames{"ad", "fodtrack", "if100", "rotor", "rotctld"};
    return kNames[static_cast<std::size_t>(kind)];
}

std::string_view dopplerVfosName(DopplerVfos way) {
    for (const auto &[w, name] : kDopplerNames) {
        if (w == way) return name;
    }
    return "?";
}

std::optional<DopplerVfos> dopplerVfosNamed(std::string_view name) {
    for (const auto &[w, n] : kDopplerNames) {
        if (n == name) return w;
    }
    return std::nullopt;
}

std::int16_t rigPortNumber(int comNumber) {
    return static_cast<std::int16_t>(comNumber <= 4 ? comNumber : comNumber + 63);
}

int rigSpeed(std::int16_t baudIndex) {
    return baudIndex >= 0 && static_cast<std::size_t>(baudIndex) < kRigSpeeds.size()
               ? kRigSpeeds[static_cast<std::size_t>(baudIndex)]
               : 0;
}

RotatorLimits rotatorLimits(const RotatorConfig &config) {
    RotatorLimits limits = kindLimits(config);
    limits.minAzimuth = std::max(limits.minAzimuth, config.minAzimuth.value_or(-1e9));
    limits.maxAzimuth = std::min(limits.maxAzimuth, config.maxAzimuth.value_or(1e9));
    limits.minElevation = std::max(limits.minElevation, config.minElevation.value_or(-1e9));
    limits.maxElevation = std::min(limits.maxElevation, config.maxElevation.value_or(1e9));
    return limits;
}

namespace {

bool countsValid(int low, int high) {
    return low >= 0 && high <= kMaxCalibrationCount && low < high;
}

bool limitsValid(const RotatorConfig &config, std::string &why) {
    const RotatorLimits own = kindLimits(config);
    const RotatorLimits limits = rotatorLimits(config);
    const auto outside = [](std::optional<double> v, double low, double high) {
        return v && (*v < low || *v > high);
    };
    if (outside(config.minAzimuth, own.minAzimuth, own.maxAzimuth) ||
        outside(config.maxAzimuth, own.minAzimuth, own.maxAzimuth) ||
        limits.minAzimuth > limits.maxAzimuth) {
        why = "azimuth limits must lie within " + std::to_string(own.minAzimuth) + " to " +
              std::to_string(own.maxAzimuth) + " for " + std::string(rotatorKindName(config.kind));
        return false;
    }
    if (outside(config.minElevation, own.minElevation, own.maxElevation) ||
        outside(config.maxElevation, own.minElevation, own.maxElevation) ||
        limits.minElevation > limits.maxElevation) {
        why = "elevation limits must lie within " + std::to_string(own.minElevation) + " to " +
              std::to_string(own.maxElevation) + " for " +
              std::string(rotatorKindName(config.kind));
        return false;
    }
    if (config.park && !limits.contains(*config.park)) {
        why = "the park position lies outside the limits";
        return false;
    }
    return true;
}

}  // namespace

bool validateRotatorConfig(const RotatorConfig &config, std::string &why) {
    if (config.kind == RotatorKind::Ad) {
        const AdCalibration &ad = config.ad;
        if (ad.controlPort == 0 || ad.dataPort == 0) {
            why = "the A/D ports must not be 0";
            return false;
        }
        if (!countsValid(ad.azimuthStartCount, ad.azimuthEndCount) ||
            !countsValid(ad.elevationZeroCount, ad.elevationNinetyCount)) {
            why = "calibration counts must lie within 0 to 255, the first below the second";
            return false;
        }
        if (!(ad.azimuthTravel > 0 && ad.azimuthTravel <= kMaxAdTravel)) {
            why = "the azimuth travel must be above 0 and at most 720 degrees";
            return false;
        }
    }
    const bool parallel = config.kind == RotatorKind::Fodtrack || config.kind == RotatorKind::If100;
    if (parallel && (config.basePort == 0 || config.basePort > 0xFFFD)) {
        why = "the parallel port base must lie within 1 to 0xFFFD";
        return false;
    }
    return limitsValid(config, why);
}

bool validateRigConfig(const RigConfig &config, std::string &why) {
    if (config.comNumber < 1 || config.comNumber > kMaxComNumber) {
        why = "the port must be COM1 to COM99";
    } else if (rigSpeed(config.baudIndex) == 0) {
        why = "the speed index must lie within 0 to 8";
    } else if (config.family != kFramedFamily && config.family != kAsciiFamily) {
        why = "the family must be framed (1) or ascii (4)";
    } else if (config.address < 0 || config.address > 0xFF) {
        why = "the bus address must lie within 0 to 0xFF";
    } else if (config.downlink.code < 0 || config.downlink.code > 3 || config.uplink.code < 0 ||
               config.uplink.code > 3) {
        why = "the VFO codes must lie within 0 to 3";
    } else if (config.downlink.selectBand != config.uplink.selectBand) {
        why = "downlink and uplink must both name a band (main-, sub-) or neither";
    } else {
        return true;
    }
    return false;
}

std::unique_ptr<RotatorDevice> openRotator(const RotatorConfig &config, std::string &why) {
    if (!validateRotatorConfig(config, why)) return nullptr;
    switch (config.kind) {
        case RotatorKind::Ad:
            return openAdRotator(config, why);
        case RotatorKind::Fodtrack:
            return openFodtrackRotator(config, why);
        case RotatorKind::If100:
            return openIf100Rotator(config, why);
        case RotatorKind::Rotor:
            return openRotorGateway(config, why);
        case RotatorKind::Rotctld:
            return openRotctldRotator(config, why);
    }
    return nullptr;
}

std::unique_ptr<Transceiver> openTransceiver(const RigConfig &config, std::string &why) {
    if (!validateRigConfig(config, why)) return nullptr;
    if (config.rigctld) return openRigctldTransceiver(config, why);
    return openRigTransceiver(config, why);
}

}  // namespace gstation
