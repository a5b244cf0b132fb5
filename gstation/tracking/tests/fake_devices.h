// Devices for stepping the tracking loop by hand: they record every command with the clock's
// time, and the test decides how they answer.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "devices/clock.h"
#include "devices/rotator_device.h"
#include "devices/transceiver.h"

namespace gstation::testing {

class FakeRotator : public RotatorDevice {
  public:
    FakeRotator(Clock &clock, RotatorLimits limits) : clock_(clock), limits_(limits) {}

    struct Command {
        UnixTime time;
        Pointing target;
    };
    std::vector<Command> commands;
    int stops = 0;
    bool failing = false;
    std::function<void()> onPoint;  // runs inside point(), e.g. to make it take time

    std::string_view kind() const override { return "fake"; }
    RotatorLimits limits() const override { return limits_; }
    double resolution() const override { return 0.1; }
    Pointing parkPosition() const override { return {}; }
    DeviceResult point(const Pointing &target) override {
        if (!limits_.contains(target))
            return DeviceResult::failure(DeviceResult::Status::OutOfLimits, "out of limits");
        if (onPoint) onPoint();
        if (failing) return DeviceResult::notAnswering();
        commands.push_back({clock_.now(), target});
        return {};
    }
    bool canReadBack() const override { return true; }
    std::optional<Pointing> readBack() override {
        if (commands.empty()) return std::nullopt;
        return commands.back().target;
    }
    DeviceResult stop() override {
        ++stops;
        return {};
    }
    int parks = 0;
    DeviceResult park() override {
        ++parks;
        return {};
    }

  private:
    Clock &clock_;
    RotatorLimits limits_;
};

class FakeTransceiver : public Transceiver {
  public:
    explicit FakeTransceiver(Clock &clock) : clock_(clock) {}

    struct Setting {
        UnixTime time;
        Vfo vfo;
        double hz;
    };
    std::vector<Setting> settings;
    std::vector<std::pair<Vfo, Mode>> modes;
    bool silent = false;
    int refused = 0;        // commands that found it silent
    bool noModes = false;   // setMode is not available
    bool noUplink = false;  // setFrequency on the uplink VFO is not available
    std::vector<std::pair<Vfo, double>> tones;

    std::string_view family() const override { return "fake"; }
    DeviceResult setFrequency(Vfo vfo, double hz) override {
        if (silent) return refuse();
        if (noUplink && vfo == Vfo::Uplink) return DeviceResult::notAvailable();
        settings.push_back({clock_.now(), vfo, hz});
        return {};
    }
    std::optional<double> frequency(Vfo vfo) override {
        for (auto s = settings.rbegin(); s != settings.rend(); ++s)
            if (s->vfo == vfo) return s->hz;
        return std::nullopt;
    }
    DeviceResult setMode(Vfo vfo, Mode mode) override {
        if (silent) return refuse();
        if (noModes) return DeviceResult::notAvailable();
        modes.emplace_back(vfo, mode);
        return {};
    }
    std::optional<Mode> mode(Vfo) const override { return std::nullopt; }
    DeviceResult selectVfo(Vfo) override { return {}; }
    std::optional<Vfo> selectedVfo() const override { return std::nullopt; }
    DeviceResult setSplit(bool) override { return DeviceResult::notAvailable(); }
    std::optional<bool> split() const override { return std::nullopt; }
    DeviceResult setTone(Vfo vfo, double hz) override {
        if (silent) return refuse();
        tones.emplace_back(vfo, hz);
        return {};
    }

  private:
    DeviceResult refuse() {
        ++refused;
        return DeviceResult::notAnswering();
    }
    Clock &clock_;
};

}  // namespace gstation::testing
