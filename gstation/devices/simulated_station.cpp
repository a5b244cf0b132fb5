#include "devices/simulated_station.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "ascii_transceiver.h"
#include "azelgate.h"
#include "devices/adapters.h"
#include "framed_transceiver.h"
#include "parallel_controller.h"
#include "rotator.h"
#include "station.h"

namespace gstation {
namespace {

constexpr double kStartStopAzimuth = 180.0;
constexpr double kElevationSpan = 90.0;

// The A/D station: its motors' end stops are the calibration's end counts.
class AdSimulation {
  public:
    AdSimulation(const AdCalibration &cal, const SimulationSettings &settings,
                 std::function<double()> clock)
        : cal_(cal), station_(options(cal, settings, std::move(clock))) {}

    RotatorPortAccess access() { return station_.Access(); }
    void setStuck(bool stuck) { station_.SetStuck(stuck); }
    uint8_t controlPortValue() const { return station_.PortValue(cal_.controlPort); }
    Pointing antenna() const {
        const sim::RotatorStation::Counts c = station_.Snapshot();
        return {kStartStopAzimuth + (c.azimuth - cal_.azimuthStartCount) * cal_.azimuthTravel /
                                        (cal_.azimuthEndCount - cal_.azimuthStartCount),
                (c.elevation - cal_.elevationZeroCount) * kElevationSpan /
                    (cal_.elevationNinetyCount - cal_.elevationZeroCount)};
    }

  private:
    static sim::RotatorStation::Options options(const AdCalibration &cal,
                                                const SimulationSettings &settings,
                                                std::function<double()> clock) {
        const double azCountsPerDegree =
            (cal.azimuthEndCount - cal.azimuthStartCount) / cal.azimuthTravel;
        const double elCountsPerDegree =
            (cal.elevationNinetyCount - cal.elevationZeroCount) / kElevationSpan;
        const Pointing start = settings.antennaStart.value_or(Pointing{360.0, 0.0});
        sim::RotatorStation::Options o;
        o.controlPort = cal.controlPort;
        o.dataPort = cal.dataPort;
        o.keepLog = false;  // a long pass would fill memory
        o.clock = std::move(clock);
        o.azimuth.lowStop = cal.azimuthStartCount;
        o.azimuth.highStop = cal.azimuthEndCount;
        o.azimuth.countsPerSecond = settings.azimuthRate * azCountsPerDegree;
        o.azimuth.count = std::clamp(
            cal.azimuthStartCount + static_cast<int>(std::lround(
                                        (start.azimuth - kStartStopAzimuth) * azCountsPerDegree)),
            cal.azimuthStartCount, cal.azimuthEndCount);
        o.elevation.lowStop = cal.elevationZeroCount;
        o.elevation.highStop = cal.elevationNinetyCount;
        o.elevation.countsPerSecond = settings.elevationRate * elCountsPerDegree;
        o.elevation.count =
            std::clamp(cal.elevationZeroCount +
                           static_cast<int>(std::lround(start.elevation * elCountsPerDegree)),
                       cal.elevationZeroCount, cal.elevationNinetyCount);
        return o;
    }

    AdCalibration cal_;
    sim::RotatorStation station_;
};

class Simulation final : public SimulatedStation {
  public:
    Simulation(const Clock &clock, const SimulationSettings &settings)
        : clock_(clock), settings_(settings) {}
    ~Simulation() override;

    bool setUpRotator(const RotatorConfig &config, std::string &why);
    bool setUpRig(const RigConfig &config, std::string &why);

    std::optional<RotatorConfig> rotatorConfig() const override { return rotator_; }
    std::optional<RigConfig> rigConfig() const override { return rig_; }
    std::optional<Pointing> antenna() const override;
    std::uint8_t controlPortValue() const override;
    void setRotatorStuck(bool stuck) override {
        if (ad_) ad_->setStuck(stuck);
    }
    void setTransceiverSilent(bool silent) override;
    void setTransceiverAnswering(Answering answering) override;
    std::optional<double> transceiverFrequency(Vfo vfo) const override;
    void turnDial(UnixTime at, Vfo vfo, double hz) override;

  private:
    std::function<double()> simulatedSeconds() const {
        return [&clock = clock_] { return clock.now(); };
    }
    void install(RotatorPortAccess access) {
        ROTATORSETPORTACCESS(&access);
        hooked_ = true;
    }

    const Clock &clock_;
    SimulationSettings settings_;
    std::optional<RotatorConfig> rotator_;
    std::optional<RigConfig> rig_;
    std::unique_ptr<AdSimulation> ad_;
    std::unique_ptr<sim::ParallelController> parallel_;
    std::optional<uint16_t> rotorReader_;  // a handle without control, for antenna()
    bool hooked_ = false;
    std::unique_ptr<rigsim::AsciiTransceiver> ascii_;
    std::unique_ptr<rigsim::FramedTransceiver> framed_;
};

Simulation::~Simulation() {
    // An empty bus, not the machine's ports: a rotator still open after the station must not
    // reach real hardware (as root, the machine's access would).
    if (hooked_) {
        const RotatorPortAccess emptyBus{};
        ROTATORSETPORTACCESS(&emptyBus);
    }
    if (rotorReader_) ROTORCLOSE(*rotorReader_);
}

bool Simulation::setUpRotator(const RotatorConfig &config, std::string &why) {
    rotator_ = config;
    switch (config.kind) {
        case RotatorKind::Ad:
            ad_ = std::make_unique<AdSimulation>(config.ad, settings_, simulatedSeconds());
            install(ad_->access());
            return true;
        case RotatorKind::Fodtrack:
        case RotatorKind::If100: {
            sim::ParallelController::Options o;
            o.protocol = config.kind == RotatorKind::Fodtrack
                             ? sim::ParallelController::Protocol::Fodtrack
                             : sim::ParallelController::Protocol::If100;
            o.basePort = config.basePort;
            o.azimuthRate = settings_.azimuthRate;
            o.elevationRate = settings_.elevationRate;
            const Pointing start = settings_.antennaStart.value_or(Pointing{360.0, 0.0});
            o.start = {start.azimuth, start.elevation};
            o.clock = simulatedSeconds();
            parallel_ = std::make_unique<sim::ParallelController>(o);
            install(parallel_->Access());
            return true;
        }
        case RotatorKind::Rotor: {
            uint16_t handle = 0;
            if (ROTORGETNUMDEVS() == 0 || ROTOROPEN(&handle, config.rotorDevice, 0, 0, 0) != 0) {
                why = "rotor: the example driver is not bound; run with LD_LIBRARY_PATH=" +
                      exampleRotorDriverFolder();
                return false;
            }
            rotorReader_ = handle;
            return true;
        }
        case RotatorKind::Rotctld:
            why = "a rotator behind rotctld is real: it has no simulation";
            return false;
    }
    return false;
}

bool Simulation::setUpRig(const RigConfig &config, std::string &why) {
    if (config.rigctld) {
        why = "a transceiver behind rigctld is real: it has no simulation";
        return false;
    }
    rig_ = config;
    if (config.family == 1) {
        framed_ = std::make_unique<rigsim::FramedTransceiver>(
            static_cast<uint8_t>(config.address & 0xFF), config.address == 4);
        rig_->devicePath = framed_->SlavePath();
    } else {
        ascii_ = std::make_unique<rigsim::AsciiTransceiver>();
        rig_->devicePath = ascii_->SlavePath();
    }
    if (rig_->devicePath.empty()) {
        why = "no pseudo-terminal for the simulated transceiver";
        return false;
    }
    return true;
}

std::optional<Pointing> Simulation::antenna() const {
    if (ad_) return ad_->antenna();
    if (parallel_) {
        const sim::ParallelController::Angles a = parallel_->Antenna();
        return Pointing{a.azimuth, a.elevation};
    }
    if (rotorReader_) {
        uint64_t azimuth = 0, elevation = 0;
        if (ROTORGETPOSITION(*rotorReader_, reinterpret_cast<intptr_t>(&azimuth),
                             reinterpret_cast<intptr_t>(&elevation)) != 0) {
            return std::nullopt;
        }
        return Pointing{static_cast<double>(static_cast<uint16_t>(azimuth)),
                        static_cast<double>(static_cast<uint16_t>(elevation))};
    }
    return std::nullopt;
}

std::uint8_t Simulation::controlPortValue() const {
    if (ad_) return ad_->controlPortValue();
    if (parallel_) return parallel_->ControlValue();
    return 0;
}

void Simulation::setTransceiverSilent(bool silent) {
    if (ascii_) {
        const std::optional<std::string> answer =
            silent ? std::optional<std::string>("") : std::nullopt;
        ascii_->SetStatusReply(answer);
        ascii_->SetFrequencyReply(answer);
    }
    if (framed_) {
        rigsim::FramedTransceiver::ReadAnswer answer;
        answer.silent = silent;
        framed_->SetReadAnswer(answer);
    }
}

void Simulation::setTransceiverAnswering(Answering answering) {
    using Emulated = rigsim::AsciiTransceiver::Answering;
    if (!ascii_) return;
    ascii_->SetAnswering(answering == Answering::Busy   ? Emulated::Busy
                         : answering == Answering::Echo ? Emulated::Echo
                                                        : Emulated::Normally);
}

std::optional<double> Simulation::transceiverFrequency(Vfo vfo) const {
    if (!rig_) return std::nullopt;
    const VfoChoice &choice = vfo == Vfo::Downlink ? rig_->downlink : rig_->uplink;
    const char letter = choice.code % 2 == 1 ? 'B' : 'A';
    if (ascii_) return static_cast<double>(ascii_->FrequencyHz(letter));
    if (framed_) return static_cast<double>(framed_->FrequencyHz(letter));
    return std::nullopt;
}

void Simulation::turnDial(UnixTime at, Vfo vfo, double hz) {
    if (!rig_) return;
    const VfoChoice &choice = vfo == Vfo::Downlink ? rig_->downlink : rig_->uplink;
    const int letter = choice.code % 2 == 1 ? 1 : 0;
    const auto by = static_cast<int64_t>(std::llround(hz));
    const auto turn = [&](rigsim::OperatorHand &hand) {
        hand.SetClock(simulatedSeconds());
        hand.TurnBeforeRead(at, letter, by);
    };
    if (ascii_) ascii_->WithHand(turn);
    if (framed_) framed_->WithHand(turn);
}

}  // namespace

SimulatedStation::~SimulatedStation() = default;

std::unique_ptr<SimulatedStation> SimulatedStation::create(
    const Clock &clock, const std::optional<RotatorConfig> &rotator,
    const std::optional<RigConfig> &rig, std::string &why, const SimulationSettings &settings) {
    auto station = std::make_unique<Simulation>(clock, settings);
    if (rotator && !station->setUpRotator(*rotator, why)) return nullptr;
    if (rig && !station->setUpRig(*rig, why)) return nullptr;
    return station;
}

std::string exampleRotorDriverFolder(const std::filesystem::path &executable) {
    namespace fs = std::filesystem;
    if (!executable.empty()) {
        const fs::path installed =
            (executable.parent_path() / GS_INSTALLED_DRIVER_DIR).lexically_normal();
        std::error_code ec;
        if (fs::is_regular_file(installed / "libRotor.so", ec)) return installed.string();
    }
    return GS_EXAMPLE_DRIVER_DIR;
}

std::string exampleRotorDriverFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return exampleRotorDriverFolder(ec ? std::filesystem::path{} : self);
}

bool folderOnLibraryPath(const std::filesystem::path &folder, std::string_view libraryPath) {
    while (!libraryPath.empty()) {
        const std::size_t end = std::min(libraryPath.find_first_of(":;"), libraryPath.size());
        const std::string entry(libraryPath.substr(0, end));
        libraryPath.remove_prefix(std::min(end + 1, libraryPath.size()));
        std::error_code ec;
        if (!entry.empty() && std::filesystem::equivalent(entry, folder, ec)) return true;
    }
    return false;
}

namespace {

// Whether the bound rotor driver is one the user chose, from a folder named on
// LD_LIBRARY_PATH, rather than one the loader found in its system folders (an installed
// driver for the real rotator). Unknown counts as chosen.
bool boundDriverChosen() {
    void *handle = dlopen("libRotor.so", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return true;
    const link_map *map = nullptr;
    const bool known = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
                       map->l_name != nullptr && map->l_name[0] == '/';
    const std::filesystem::path folder =
        known ? std::filesystem::path(map->l_name).parent_path() : std::filesystem::path{};
    dlclose(handle);
    const char *libraryPath = std::getenv("LD_LIBRARY_PATH");
    return !known || folderOnLibraryPath(folder, libraryPath ? libraryPath : "");
}

}  // namespace

constexpr const char *kRelaunchMarker = "GSTATION_EXAMPLE_DRIVER_RELAUNCH";

bool relaunchedWithExampleRotorDriver() {
    return std::getenv(kRelaunchMarker) != nullptr;
}

bool relaunchWithExampleRotorDriver(char *const argv[], std::string &why) {
    if (ROTORGETNUMDEVS() != 0 && boundDriverChosen()) return true;
    if (relaunchedWithExampleRotorDriver()) {
        why = "rotor: the example driver in " + exampleRotorDriverFolder() +
              " was not bound even with LD_LIBRARY_PATH naming it";
        return false;
    }
    const std::string folder = exampleRotorDriverFolder();
    // The loader splits LD_LIBRARY_PATH at both characters.
    if (folder.find_first_of(":;") != std::string::npos) {
        why = "rotor: the example driver's folder " + folder +
              " holds ':' or ';', which LD_LIBRARY_PATH cannot carry";
        return false;
    }
    const char *old = std::getenv("LD_LIBRARY_PATH");
    std::string path = folder;
    if (old != nullptr && *old != '\0') path += std::string(":") + old;
    setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    setenv(kRelaunchMarker, "1", 1);
    execv("/proc/self/exe", argv);
    why = "rotor: could not run the program again with the example driver";
    return false;
}

}  // namespace gstation
