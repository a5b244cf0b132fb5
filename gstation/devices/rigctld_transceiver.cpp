// A transceiver behind Hamlib's rigctld (or any daemon of its protocol). The downlink and
// the uplink are kept apart the way the configuration says (split, the VFO commands, a
// satellite radio's Main and Sub, or one VFO for a simplex satellite); every frequency set
// is read back where the daemon can read it; a command the daemon refuses as not available
// is not sent again.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "devices/adapters.h"

namespace gstation {
namespace {

constexpr double kReadBackTolerance = 1.0;  // Hz
constexpr double kTenthsPerHz = 10.0;       // Hamlib's tones are in tenths of a hertz

std::string wholeHertz(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", hz);
    return text;
}

std::optional<double> hertz(const std::string &text) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool refusal(const DaemonAnswer &answer) {
    return answer.code == 11 || answer.code == 4;
}

class RigctldTransceiver final : public Transceiver {
  public:
    explicit RigctldTransceiver(const RigConfig &config)
        : way_(config.doppler), link_("rigctld", *config.rigctld) {}

    bool open(std::string &why) { return link_.open(why); }

    std::string_view family() const override { return "rigctld"; }
    DeviceResult setFrequency(Vfo vfo, double hz) override;
    std::optional<double> frequency(Vfo vfo) override;
    DeviceResult setMode(Vfo vfo, Mode mode) override;
    std::optional<Mode> mode(Vfo vfo) const override { return modes_[index(vfo)]; }
    DeviceResult selectVfo(Vfo vfo) override;
    std::optional<Vfo> selectedVfo() const override { return selected_; }
    DeviceResult setSplit(bool on) override;
    std::optional<bool> split() const override { return split_; }
    DeviceResult setTone(Vfo vfo, double hz) override;
    std::optional<bool> transmitting() override;
    bool singleVfo() const override { return way_ == DopplerVfos::Simplex; }

  private:
    static std::size_t index(Vfo vfo) { return vfo == Vfo::Downlink ? 0 : 1; }
    bool selects() const { return way_ == DopplerVfos::Vfo || way_ == DopplerVfos::MainSub; }
    std::string vfoName(Vfo vfo) const {
        if (way_ == DopplerVfos::MainSub) return vfo == Vfo::Downlink ? "Main" : "Sub";
        return vfo == Vfo::Downlink ? "VFOA" : "VFOB";
    }
    // One command: the answer, or nullopt with `result` set to the failure (a refused
    // command is remembered and not sent again).
    std::optional<DaemonAnswer> ask(std::string_view name, std::vector<std::string> arguments,
                                    DeviceResult &result);
    DeviceResult command(std::string_view name, std::vector<std::string> arguments);
    // Runs `body` with the VFO selected (the VFO ways), then selects the downlink VFO again
    // so that the radio keeps receiving where it should.
    template <typename Body>
    DeviceResult onVfo(Vfo vfo, Body body);
    DeviceResult ensureSplit();
    DeviceResult confirm(Vfo vfo, double hz);
    std::optional<double> readFrequency(Vfo vfo, DeviceResult &result);

    DopplerVfos way_;
    HamlibLink link_;
    std::set<std::string, std::less<>> refused_;
    std::array<std::optional<Mode>, 2> modes_{};
    std::optional<Vfo> selected_;
    std::optional<bool> split_;
    unsigned splitConnection_ = 0;  // the connection on which split was turned on
};

std::optional<DaemonAnswer> RigctldTransceiver::ask(std::string_view name,
                                                    std::vector<std::string> arguments,
                                                    DeviceResult &result) {
    if (refused_.contains(name)) {
        result = DeviceResult::failure(DeviceResult::Status::NotAvailable,
                                       link_.who() + ": " + std::string(name) + " not available");
        return std::nullopt;
    }
    const bool takesVfo = name != "set_vfo" && name != "get_vfo";
    if (link_.vfoMode() && takesVfo) arguments.insert(arguments.begin(), "currVFO");
    std::optional<DaemonAnswer> answer = link_.ask(name, arguments);
    if (!answer) {
        result = link_.failed();
        return std::nullopt;
    }
    result = link_.result(*answer);
    if (refusal(*answer)) refused_.emplace(name);
    if (answer->code != 0) return std::nullopt;
    return answer;
}

DeviceResult RigctldTransceiver::command(std::string_view name,
                                         std::vector<std::string> arguments) {
    DeviceResult result;
    ask(name, std::move(arguments), result);
    return result;
}

template <typename Body>
DeviceResult RigctldTransceiver::onVfo(Vfo vfo, Body body) {
    if (!selects()) return body();
    if (DeviceResult r = selectVfo(vfo); !r) return r;
    DeviceResult result = body();
    if (vfo != Vfo::Downlink) {
        DeviceResult back = selectVfo(Vfo::Downlink);
        if (result && !back) return back;
    }
    return result;
}

DeviceResult RigctldTransceiver::ensureSplit() {
    if (split_.value_or(false) && splitConnection_ == link_.connections()) {
        return DeviceResult::success();
    }
    return setSplit(true);
}

DeviceResult RigctldTransceiver::setFrequency(Vfo vfo, double hz) {
    if (!std::isfinite(hz) || hz <= 0) {
        return DeviceResult::failure(DeviceResult::Status::Failed, "frequency out of range");
    }
    if (way_ == DopplerVfos::Split && vfo == Vfo::Uplink) {
        if (DeviceResult r = ensureSplit(); !r) return r;
        if (DeviceResult r = command("set_split_freq", {wholeHertz(hz)}); !r) return r;
        return confirm(vfo, hz);
    }
    if (way_ == DopplerVfos::Simplex) vfo = Vfo::Downlink;
    return onVfo(vfo, [&] {
        if (DeviceResult r = command("set_freq", {wholeHertz(hz)}); !r) return r;
        return confirm(vfo, hz);
    });
}

// The read-back: what the daemon holds must be what was set, to the hertz; a daemon that
// cannot read the frequency is taken at its word.
DeviceResult RigctldTransceiver::confirm(Vfo vfo, double hz) {
    DeviceResult result;
    const std::optional<double> held = readFrequency(vfo, result);
    if (!held) return result.status == DeviceResult::Status::NotAvailable ? DeviceResult{} : result;
    if (std::fabs(*held - hz) > kReadBackTolerance) {
        return DeviceResult::failure(
            DeviceResult::Status::Failed,
            link_.who() + " holds " + wholeHertz(*held) + " Hz, not " + wholeHertz(hz));
    }
    return DeviceResult::success();
}

// With the VFO already selected where the way selects.
std::optional<double> RigctldTransceiver::readFrequency(Vfo vfo, DeviceResult &result) {
    const bool splitUplink = way_ == DopplerVfos::Split && vfo == Vfo::Uplink;
    const std::optional<DaemonAnswer> answer =
        ask(splitUplink ? "get_split_freq" : "get_freq", {}, result);
    if (!answer || answer->values.empty()) return std::nullopt;
    const std::optional<double> hz = hertz(answer->values.front());
    if (!hz) result = DeviceResult::failure(DeviceResult::Status::Failed, "not a frequency");
    return hz;
}

std::optional<double> RigctldTransceiver::frequency(Vfo vfo) {
    if (way_ == DopplerVfos::Simplex) vfo = Vfo::Downlink;
    std::optional<double> hz;
    onVfo(vfo, [&] {
        DeviceResult result;
        hz = readFrequency(vfo, result);
        return result;
    });
    return hz;
}

DeviceResult RigctldTransceiver::setMode(Vfo vfo, Mode mode) {
    DeviceResult result;
    if (way_ == DopplerVfos::Split && vfo == Vfo::Uplink) {
        result = ensureSplit();
        if (result) result = command("set_split_mode", {std::string(modeName(mode)), "0"});
    } else {
        result = onVfo(way_ == DopplerVfos::Simplex ? Vfo::Downlink : vfo, [&] {
            return command("set_mode", {std::string(modeName(mode)), "0"});
        });
    }
    if (result) modes_[index(vfo)] = mode;
    return result;
}

DeviceResult RigctldTransceiver::selectVfo(Vfo vfo) {
    DeviceResult result = command("set_vfo", {vfoName(vfo)});
    if (result) selected_ = vfo;
    return result;
}

DeviceResult RigctldTransceiver::setSplit(bool on) {
    DeviceResult result = command("set_split_vfo", {on ? "1" : "0", on ? "VFOB" : "VFOA"});
    if (result) {
        split_ = on;
        splitConnection_ = link_.connections();
    }
    return result;
}

DeviceResult RigctldTransceiver::setTone(Vfo vfo, double hz) {
    const std::string tenths = wholeHertz(hz * kTenthsPerHz);
    if (way_ == DopplerVfos::Simplex) return command("set_ctcss_tone", {tenths});
    // The tone belongs to the transmitting VFO: selected for the command in every way but
    // the one VFO of a simplex satellite.
    if (DeviceResult r = selectVfo(vfo); !r) return r;
    DeviceResult result = command("set_ctcss_tone", {tenths});
    if (vfo != Vfo::Downlink) {
        DeviceResult back = selectVfo(Vfo::Downlink);
        if (result && !back) return back;
    }
    return result;
}

std::optional<bool> RigctldTransceiver::transmitting() {
    DeviceResult result;
    const std::optional<DaemonAnswer> answer = ask("get_ptt", {}, result);
    if (!answer || answer->values.empty()) return std::nullopt;
    return answer->values.front() != "0";
}

}  // namespace

std::unique_ptr<Transceiver> openRigctldTransceiver(const RigConfig &config, std::string &why) {
    auto device = std::make_unique<RigctldTransceiver>(config);
    if (!device->open(why)) return nullptr;
    return device;
}

}  // namespace gstation
