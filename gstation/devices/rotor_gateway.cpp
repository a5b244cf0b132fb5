// The rotor behind libazelgate: one handle that holds control, whole degrees (azimuth 0 to
// 360, elevation 0 to 180), and the driver's read-back.
//
// The get-position values reach the driver unchanged and their meaning is the driver's; this
// adapter passes the addresses of two variables, which the driver fills with the azimuth and
// elevation in whole degrees, as 16-bit values (the example driver) or as int32_t (the network
// daemon's driver, whose azimuth may be negative). Each variable is 8 bytes wide and zeroed,
// so a driver that writes a wider value cannot run past it, and its first four bytes are read
// as a 32-bit signed value, which gives both kinds of driver right.
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "azelgate.h"

#include "devices/adapters.h"
#include "rotor_driver.h"

namespace gstation {
namespace {

std::string gatewayError(uint16_t code) {
    switch (code) {
        case AZELGATE_BAD_DEVICE:
            return "no such rotor device";
        case AZELGATE_BAD_HANDLE:
            return "the rotor handle is not open";
        case AZELGATE_BAD_ARGUMENT:
            return "position refused";
        case AZELGATE_CONTROL_DENIED:
            return "another program holds control of the rotor";
        case AZELGATE_NO_FREE_SLOT:
            return "all rotor handles are in use";
        case AZELGATE_NOT_BOUND:
            return "no rotor driver bound";
        default:
            return "the rotor driver answered " + std::to_string(code);
    }
}

// The first four bytes of a slot the driver wrote, as a 32-bit signed value.
int32_t lowWord32(const int64_t &slot) {
    int32_t value = 0;
    std::memcpy(&value, &slot, sizeof value);
    return value;
}

DeviceResult gatewayFailure(uint16_t code) {
    return DeviceResult::failure(DeviceResult::Status::Failed, gatewayError(code));
}

class RotorGateway final : public RotatorDevice {
  public:
    RotorGateway(const RotatorConfig &config, uint16_t handle)
        : handle_(handle), limits_(rotatorLimits(config)), park_(config.park) {}
    ~RotorGateway() override { ROTORCLOSE(handle_); }

    std::string_view kind() const override { return "rotor"; }
    RotatorLimits limits() const override { return limits_; }
    double resolution() const override { return 1.0; }
    Pointing parkPosition() const override { return park_.value_or(limits_.clamp({0.0, 0.0})); }
    bool canReadBack() const override { return true; }

    std::optional<Pointing> readBack() override {
        int64_t azimuth = 0, elevation = 0;
        const uint16_t code = ROTORGETPOSITION(handle_, reinterpret_cast<intptr_t>(&azimuth),
                                               reinterpret_cast<intptr_t>(&elevation));
        setReadBackProblem({});
        if (code != AZELGATE_OK) {
            // Shown, not dropped: a reading the driver refused (a number beyond any angle)
            // is as much a fault as no answer.
            setReadBackProblem("no read-back: " + gatewayError(code));
            return std::nullopt;
        }
        const Pointing p{static_cast<double>(lowWord32(azimuth)),
                         static_cast<double>(lowWord32(elevation))};
        if (!withinReach(p)) {
            setReadBackProblem(
                fmt::format("read-back az {:.0f} el {:.0f} is outside the rotator's "
                            "range",
                            p.azimuth, p.elevation));
            return std::nullopt;
        }
        return p;
    }

    // Tells the rotor to stay where it reports itself.
    DeviceResult stop() override {
        const std::optional<Pointing> here = readBack();
        if (!here) return DeviceResult::notAnswering();
        return send(*here);
    }

    DeviceResult point(const Pointing &target) override {
        if (cancelled()) {
            return DeviceResult::failure(DeviceResult::Status::Cancelled, "cancelled");
        }
        if (!limits_.contains(target)) {
            return DeviceResult::failure(DeviceResult::Status::OutOfLimits, "outside the limits");
        }
        return send(target);
    }

  private:
    // The limits, widened by a few degrees for a rotor that overshoots its end stop a little
    // or reports whole degrees.
    bool withinReach(const Pointing &p) const {
        constexpr double kMargin = 5.0;
        return p.azimuth >= limits_.minAzimuth - kMargin &&
               p.azimuth <= limits_.maxAzimuth + kMargin &&
               p.elevation >= limits_.minElevation - kMargin &&
               p.elevation <= limits_.maxElevation + kMargin;
    }

    DeviceResult send(const Pointing &p) {
        const auto azimuth = static_cast<uint16_t>(std::lround(p.azimuth));
        const auto elevation = static_cast<uint16_t>(std::lround(p.elevation));
        const uint16_t code = ROTORSETPOSITION(handle_, azimuth, elevation, 0);
        return code == AZELGATE_OK ? DeviceResult::success() : gatewayFailure(code);
    }

    uint16_t handle_;
    RotatorLimits limits_;
    std::optional<Pointing> park_;
};

}  // namespace

std::unique_ptr<RotatorDevice> openRotorGateway(const RotatorConfig &config, std::string &why) {
    if (ROTORGETNUMDEVS() == 0) {
        why = "rotor: no driver bound (" ROTOR_DRIVER_FILE " not found by the loader)";
        return nullptr;
    }
    uint16_t handle = 0;
    const uint16_t code = ROTOROPEN(&handle, config.rotorDevice, 0, 0, AZELGATE_REQUEST_CONTROL);
    if (code == AZELGATE_OK) return std::make_unique<RotorGateway>(config, handle);
    // A refusal by the driver still leaves the handle open with control: give it back.
    if (code != AZELGATE_BAD_DEVICE && code != AZELGATE_BAD_ARGUMENT &&
        code != AZELGATE_CONTROL_DENIED && code != AZELGATE_NO_FREE_SLOT &&
        code != AZELGATE_NOT_BOUND) {
        ROTORCLOSE(handle);
    }
    why = "rotor: " + gatewayError(code);
    return nullptr;
}

}  // namespace gstation
