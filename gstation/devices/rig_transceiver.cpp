// A transceiver through librig: the host-owned RigControl record, the vfo and bands codes of
// each configured VFO, and what the two families can and cannot confirm.
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "devices/adapters.h"
#include "rig.h"

namespace gstation {
namespace {

constexpr int16_t kFramedFamily = 1;
constexpr int16_t kBandsSelect = 2;     // the band is selected before the VFO
constexpr int16_t kBandsKeep = 1;       // only the VFO is selected
constexpr int16_t kBandsNoSelect = -1;  // read without any selection
constexpr double kHzPerMHz = 1e6;
constexpr double kMaxHz = 2147483647.0;  // librig's encoders take at most this
// The four-byte frequency form (RigAddress 4) carries the eight digits below 100 MHz.
constexpr double kFourByteModulus = 1e8;
constexpr double kReadBackTolerance = 1.0;  // Hz: the encoders round to the hertz

// librig's mode codes, in the order of Mode.
constexpr std::array<int16_t, 6> kModeCodes{0, 1, 2, 3, 4, 5};

std::string openError(int16_t code) {
    switch (code) {
        case -1:
            return "no such port";
        case -2:
            return "in use by another program";
        case -5:
            return "the port settings could not be applied";
        case -10:
            return "device error (permission to open it?)";
        case -12:
            return "speed not supported by the device";
        default:
            return "cannot open (" + std::to_string(code) + ")";
    }
}

class RigTransceiver final : public Transceiver {
  public:
    explicit RigTransceiver(const RigConfig &config) : config_(config) {
        rig_.PortNumber = rigPortNumber(config.comNumber);
        rig_.BaudIndex = config.baudIndex;
        rig_.RigFamily = config.family;
        rig_.RigAddress = config.address;
        rig_.RigModel = config.model;
    }
    ~RigTransceiver() override { STOPRIGCONTROL(&rig_); }

    bool open(std::string &why);

    std::string_view family() const override { return framed() ? "framed" : "ascii"; }
    DeviceResult setFrequency(Vfo vfo, double hz) override;
    std::optional<double> frequency(Vfo vfo) override;
    DeviceResult setMode(Vfo vfo, Mode mode) override;
    std::optional<Mode> mode(Vfo vfo) const override { return modes_[index(vfo)]; }
    DeviceResult selectVfo(Vfo vfo) override;
    std::optional<Vfo> selectedVfo() const override { return selected_; }
    DeviceResult setSplit(bool on) override;
    std::optional<bool> split() const override { return split_; }

  private:
    bool framed() const { return config_.family == kFramedFamily; }
    static std::size_t index(Vfo vfo) { return vfo == Vfo::Downlink ? 0 : 1; }
    const VfoChoice &choice(Vfo vfo) const {
        return vfo == Vfo::Downlink ? config_.downlink : config_.uplink;
    }
    int16_t bands(Vfo vfo) const { return choice(vfo).selectBand ? kBandsSelect : kBandsKeep; }
    // The ASCII family reads FA;/FB; without selecting; the framed family reads whatever is
    // selected, so it selects first (and so does ASCII when bands are switched, since the
    // letter alone does not say which band).
    int16_t readBands(Vfo vfo) const {
        return framed() || choice(vfo).selectBand ? bands(vfo) : kBandsNoSelect;
    }
    std::optional<double> readFrequency(int16_t vfoCode, int16_t readBands);
    DeviceResult confirmAnswering(Vfo vfo);
    bool sameFrequency(double a, double b) const;

    RigConfig config_;
    RigControl rig_{};
    std::array<std::optional<Mode>, 2> modes_{};
    std::optional<Vfo> selected_;
    std::optional<bool> split_;
};

bool RigTransceiver::open(std::string &why) {
    const std::string port = "COM" + std::to_string(config_.comNumber);
    if (!config_.devicePath.empty()) {
        const std::string variable = "RIG_COM" + std::to_string(config_.comNumber);
        setenv(variable.c_str(), config_.devicePath.c_str(), 1);
    }
    // The port as the user named it: the device path when one was given.
    const std::string where = config_.devicePath.empty() ? port : config_.devicePath;
    const int16_t result = INITRIGCONTROL(&rig_);
    if (rig_.PortOpen == 0) {
        why = where + ": " + openError(rig_.CommId < 0 ? rig_.CommId : result);
        return false;
    }
    if (result != 0) {
        why = where + ": " + openError(result);
        return false;  // the destructor closes the port
    }
    return true;
}

bool RigTransceiver::sameFrequency(double a, double b) const {
    if (framed() && config_.address == 4) {
        a = std::fmod(a, kFourByteModulus);
        b = std::fmod(b, kFourByteModulus);
    }
    return std::fabs(a - b) <= kReadBackTolerance;
}

std::optional<double> RigTransceiver::readFrequency(int16_t vfoCode, int16_t readBands) {
    if (GETFREQUENCY(&rig_, vfoCode, readBands) != 0) return std::nullopt;
    return std::round(rig_.Frequency * kHzPerMHz);
}

DeviceResult RigTransceiver::setFrequency(Vfo vfo, double hz) {
    if (!std::isfinite(hz) || hz <= 0 || hz > kMaxHz) {
        return DeviceResult::failure(DeviceResult::Status::Failed, "frequency out of range");
    }
    const int16_t code = choice(vfo).code;
    if (SETFREQUENCY(&rig_, hz / kHzPerMHz, code, bands(vfo)) != 0) {
        return DeviceResult::notAnswering();
    }
    if (!framed()) return DeviceResult::success();
    // The framed family reports success for every frame written: read back what the
    // transceiver holds on the VFO just selected.
    const std::optional<double> held = readFrequency(code, kBandsNoSelect);
    if (!held) return DeviceResult::notAnswering();
    if (!sameFrequency(*held, hz)) {
        return DeviceResult::failure(DeviceResult::Status::Failed,
                                     "the transceiver holds " + std::to_string(*held) + " Hz");
    }
    return DeviceResult::success();
}

std::optional<double> RigTransceiver::frequency(Vfo vfo) {
    return readFrequency(choice(vfo).code, readBands(vfo));
}

// The framed setters are never acknowledged: a frequency read shows the transceiver is there.
DeviceResult RigTransceiver::confirmAnswering(Vfo vfo) {
    if (!framed()) return DeviceResult::success();
    return readFrequency(choice(vfo).code, kBandsNoSelect) ? DeviceResult::success()
                                                           : DeviceResult::notAnswering();
}

DeviceResult RigTransceiver::setMode(Vfo vfo, Mode mode) {
    const int16_t code = kModeCodes[static_cast<std::size_t>(mode)];
    if (SETRIGMODE(&rig_, code, choice(vfo).code, bands(vfo)) != 0) {
        return DeviceResult::notAnswering();
    }
    DeviceResult result = confirmAnswering(vfo);
    if (result) modes_[index(vfo)] = mode;
    return result;
}

DeviceResult RigTransceiver::selectVfo(Vfo vfo) {
    if (SETVFO(&rig_, choice(vfo).code, bands(vfo)) != 0) return DeviceResult::notAnswering();
    DeviceResult result = confirmAnswering(vfo);
    if (result) selected_ = vfo;
    return result;
}

DeviceResult RigTransceiver::setSplit(bool on) {
    // librig's split command (SETVFOMODE) is the framed family's alone; for ASCII it only
    // turns auto-information and scan off.
    if (!framed()) return DeviceResult::notAvailable();
    if (SETVFOMODE(&rig_, on ? 1 : 0) != 0) return DeviceResult::notAnswering();
    DeviceResult result = confirmAnswering(selected_.value_or(Vfo::Downlink));
    if (result) split_ = on;
    return result;
}

}  // namespace

std::unique_ptr<Transceiver> openRigTransceiver(const RigConfig &config, std::string &why) {
    auto device = std::make_unique<RigTransceiver>(config);
    if (!device->open(why)) return nullptr;
    return device;
}

}  // namespace gstation
