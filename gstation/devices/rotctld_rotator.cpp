// A rotator behind Hamlib's rotctld (or any daemon of its protocol): P, p, S and K, the
// limits taken from the daemon's \dump_state and narrowed by the configured ones.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "devices/adapters.h"

namespace gstation {
namespace {

// The daemon answers positions to the hundredth of a degree.
constexpr double kResolution = 0.01;

std::optional<double> number(const std::string &text) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string degrees(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The limits of a \dump_state: protocol 1 gives "min_az=-180.000000" and the like, protocol 0
// the four numbers on the lines after the model.
std::optional<RotatorLimits> dumpedLimits(const std::vector<std::string> &lines) {
    RotatorLimits limits;
    double *fields[4] = {&limits.minAzimuth, &limits.maxAzimuth, &limits.minElevation,
                         &limits.maxElevation};
    const char *keys[4] = {"min_az=", "max_az=", "min_el=", "max_el="};
    int found = 0;
    const bool positional = !lines.empty() && lines.front() == "0";
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t n = 0; n < lines.size(); ++n) {
            const std::string &line = lines[n];
            std::optional<double> value;
            if (positional && n == i + 2) value = number(line);
            if (!positional && line.starts_with(keys[i])) value = number(line.substr(7));
            if (!value) continue;
            *fields[i] = *value;
            ++found;
            break;
        }
    }
    if (found != 4 || limits.minAzimuth >= limits.maxAzimuth ||
        limits.minElevation > limits.maxElevation) {
        return std::nullopt;
    }
    return limits;
}

class RotctldRotator final : public RotatorDevice {
  public:
    explicit RotctldRotator(const RotatorConfig &config)
        : config_(config), link_("rotctld", config.rotctld) {}

    bool open(std::string &why);

    std::string_view kind() const override { return "rotctld"; }
    RotatorLimits limits() const override { return limits_; }
    double resolution() const override { return kResolution; }
    Pointing parkPosition() const override {
        return config_.park.value_or(limits_.clamp({0.0, 0.0}));
    }
    DeviceResult point(const Pointing &target) override;
    DeviceResult park() override;
    bool canReadBack() const override { return true; }
    std::optional<Pointing> readBack() override;
    DeviceResult stop() override { return command("stop", {}); }

  private:
    DeviceResult command(std::string_view name, const std::vector<std::string> &arguments) {
        const std::optional<DaemonAnswer> answer = link_.ask(name, arguments);
        return answer ? link_.result(*answer) : link_.failed();
    }

    RotatorConfig config_;
    HamlibLink link_;
    RotatorLimits limits_;
};

bool RotctldRotator::open(std::string &why) {
    if (!link_.open(why)) return false;
    const std::optional<RotatorLimits> own = dumpedLimits(link_.dumpState());
    if (!own) {
        why = link_.who() + ": no limits in its \\dump_state";
        return false;
    }
    limits_ = *own;
    limits_.minAzimuth = std::max(limits_.minAzimuth, config_.minAzimuth.value_or(-1e9));
    limits_.maxAzimuth = std::min(limits_.maxAzimuth, config_.maxAzimuth.value_or(1e9));
    limits_.minElevation = std::max(limits_.minElevation, config_.minElevation.value_or(-1e9));
    limits_.maxElevation = std::min(limits_.maxElevation, config_.maxElevation.value_or(1e9));
    if (limits_.minAzimuth > limits_.maxAzimuth || limits_.minElevation > limits_.maxElevation) {
        why = link_.who() + ": the configured limits lie outside the daemon's";
        return false;
    }
    if (config_.park && !limits_.contains(*config_.park)) {
        why = link_.who() + ": the park position lies outside the daemon's limits";
        return false;
    }
    return true;
}

DeviceResult RotctldRotator::point(const Pointing &target) {
    if (cancelled()) return DeviceResult::failure(DeviceResult::Status::Cancelled, "cancelled");
    if (!limits_.contains(target)) {
        return DeviceResult::failure(DeviceResult::Status::OutOfLimits, "outside the limits");
    }
    return command("set_pos", {degrees(target.azimuth), degrees(target.elevation)});
}

DeviceResult RotctldRotator::park() {
    if (!config_.daemonPark) return point(parkPosition());
    if (cancelled()) return DeviceResult::failure(DeviceResult::Status::Cancelled, "cancelled");
    return command("park", {});
}

std::optional<Pointing> RotctldRotator::readBack() {
    const std::optional<DaemonAnswer> answer = link_.ask("get_pos");
    if (!answer || answer->code != 0 || answer->values.size() != 2) return std::nullopt;
    const std::optional<double> az = number(answer->values[0]);
    const std::optional<double> el = number(answer->values[1]);
    if (!az || !el) return std::nullopt;
    return Pointing{*az, *el};
}

}  // namespace

std::unique_ptr<RotatorDevice> openRotctldRotator(const RotatorConfig &config, std::string &why) {
    auto device = std::make_unique<RotctldRotator>(config);
    if (!device->open(why)) return nullptr;
    return device;
}

}  // namespace gstation
