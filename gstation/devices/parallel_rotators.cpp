// FODTRACK and IF100 controllers on a parallel port: librotator sends them the angles; they
// drive the rotator themselves and report nothing back.
#include <cmath>

#include "devices/adapters.h"
#include "rotator.h"

namespace gstation {
namespace {

constexpr double kFodtrackStep = 360.0 / 255.0;  // deg per azimuth byte step
constexpr double kIf100Step = 1.4091;            // deg per azimuth unit

class ParallelRotator : public RotatorDevice {
  public:
    ParallelRotator(const RotatorConfig &config, std::string_view kind, double resolution)
        : basePort_(config.basePort),
          kind_(kind),
          resolution_(resolution),
          limits_(rotatorLimits(config)),
          park_(config.park) {}

    std::string_view kind() const override { return kind_; }
    RotatorLimits limits() const override { return limits_; }
    double resolution() const override { return resolution_; }
    Pointing parkPosition() const override { return park_.value_or(limits_.clamp({360.0, 0.0})); }
    bool canReadBack() const override { return false; }
    std::optional<Pointing> readBack() override { return std::nullopt; }
    // The controller holds the position it was last sent; there is no stop command.
    DeviceResult stop() override { return DeviceResult::notAvailable(); }

    DeviceResult point(const Pointing &target) override {
        if (cancelled()) {
            return DeviceResult::failure(DeviceResult::Status::Cancelled, "cancelled");
        }
        if (!limits_.contains(target)) {
            return DeviceResult::failure(DeviceResult::Status::OutOfLimits, "outside the limits");
        }
        // The library converts the fields in place, so every call fills a fresh record.
        AzElCommand command{basePort_, compassAzimuth(target.azimuth), target.elevation};
        send(command);
        return DeviceResult::success();
    }

  protected:
    virtual void send(AzElCommand &command) = 0;
    AzElCommand record() const { return {basePort_, 0.0, 0.0}; }

  private:
    uint16_t basePort_;
    std::string_view kind_;
    double resolution_;
    RotatorLimits limits_;
    std::optional<Pointing> park_;
};

class FodtrackRotator final : public ParallelRotator {
  public:
    explicit FodtrackRotator(const RotatorConfig &config)
        : ParallelRotator(config, "fodtrack", kFodtrackStep) {}

  protected:
    // The library cuts the azimuth to whole degrees; rounding first halves the error.
    void send(AzElCommand &command) override {
        command.Azimuth = std::round(command.Azimuth);
        SETFODTRACKAZEL(&command);
    }
};

class If100Rotator final : public ParallelRotator {
  public:
    explicit If100Rotator(const RotatorConfig &config)
        : ParallelRotator(config, "if100", kIf100Step) {
        AzElCommand command = record();
        ENABLEIF100(&command);
    }
    ~If100Rotator() override {
        AzElCommand command = record();
        DISABLEIF100(&command);
    }

  protected:
    void send(AzElCommand &command) override { SETIF100AZEL(&command); }
};

}  // namespace

double compassAzimuth(double unfolded) {
    const double folded = std::fmod(unfolded, 360.0);
    return folded < 0 ? folded + 360.0 : folded;
}

std::unique_ptr<RotatorDevice> openFodtrackRotator(const RotatorConfig &config, std::string &) {
    return std::make_unique<FodtrackRotator>(config);
}

std::unique_ptr<RotatorDevice> openIf100Rotator(const RotatorConfig &config, std::string &) {
    return std::make_unique<If100Rotator>(config);
}

}  // namespace gstation
