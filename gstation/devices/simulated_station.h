// Stand-ins for the hardware behind `--simulate`: the transceiver emulators of sim/rig on a
// pseudo-terminal, the rotator station of sim/rotator behind librotator's port-access hook
// (motors that slew at a fixed rate of simulated time and stop at their end stops), a
// decoder that turns FODTRACK and IF100 port writes back into angles (and moves an antenna
// towards them), and for `rotor` the example driver loaded through libazelgate.
//
// The devices are then opened as on real hardware, with openRotator(rotatorConfig()) and
// openTransceiver(rigConfig()): the adapters cannot tell the difference.
//
// One station at a time per process: the port-access hook and RIG_COM<n> are process-wide.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devices/clock.h"
#include "devices/device_config.h"

namespace gstation {

struct SimulationSettings {
    double azimuthRate = 6.0;              // deg per second of simulated time
    double elevationRate = 3.0;            // deg per second of simulated time
    std::optional<Pointing> antennaStart;  // where the antenna points at first (the park)
};

// Which devices --simulate stands in for.
struct SimulatedDevices {
    bool rotator = false, rig = false;
    bool any() const { return rotator || rig; }
};

class SimulatedStation {
  public:
    // Sets up what `rotator` and `rig` need (either may be absent); the motors keep time
    // with `clock`, which must outlive the station. nullptr with `why` set on failure (no
    // pseudo-terminal; for `rotor`, no example driver bound: run with LD_LIBRARY_PATH
    // naming its folder).
    static std::unique_ptr<SimulatedStation> create(const Clock &clock,
                                                    const std::optional<RotatorConfig> &rotator,
                                                    const std::optional<RigConfig> &rig,
                                                    std::string &why,
                                                    const SimulationSettings &settings = {});
    // Stops the emulator and leaves an empty bus behind the port hook (reads 0xFF, writes go
    // nowhere), never the machine's own ports. Close the devices first.
    virtual ~SimulatedStation();

    // The settings to open the simulated devices with: the kind, calibration and family
    // asked for, on the simulated ports and the pseudo-terminal.
    virtual std::optional<RotatorConfig> rotatorConfig() const = 0;
    virtual std::optional<RigConfig> rigConfig() const = 0;

    // Where the simulated antenna points now, in the rotator's unfolded degrees.
    virtual std::optional<Pointing> antenna() const = 0;
    // The last byte written to the rotator's control port (the A/D direction byte, the
    // parallel port's control register); 0 before any write.
    virtual std::uint8_t controlPortValue() const = 0;

    // A/D rotator: both motors seized (or freed), so that a move stalls.
    virtual void setRotatorStuck(bool stuck) = 0;

    // A transceiver that stops answering, and answers again.
    virtual void setTransceiverSilent(bool silent) = 0;
    // How the ASCII transceiver takes commands: as a transceiver does, busy (answering each
    // "?;" and taking none), or only echoing each back. The framed one is left as it is.
    enum class Answering { Normally, Busy, Echo };
    virtual void setTransceiverAnswering(Answering answering) = 0;
    // The frequency the emulator holds on a VFO, Hz.
    virtual std::optional<double> transceiverFrequency(Vfo vfo) const = 0;
    // A simulated operator's hand: at the simulated instant `at` the VFO's dial is turned by
    // `hz` (see sim/rig/operator_hand.h).
    virtual void turnDial(UnixTime at, Vfo vfo, double hz) = 0;
};

// libazelgate binds its driver once, when it is loaded, through the loader's search, so the
// example driver must be on LD_LIBRARY_PATH when the program starts. This runs the program
// again (argv as main received it) with the example driver's folder at the front of
// LD_LIBRARY_PATH, unless a driver from a folder on LD_LIBRARY_PATH is bound already (then it
// returns true at once): a driver the loader found in its system folders (an installed
// driver for the real rotator) is not the simulation's. Call it before any thread or device
// is started. Returns false with `why` set when it cannot.
bool relaunchWithExampleRotorDriver(char *const argv[], std::string &why);

// Whether this process is the run again that relaunchWithExampleRotorDriver() started: the
// notes the first run printed before it are not printed a second time.
bool relaunchedWithExampleRotorDriver();

// Whether `folder` is one of the folders of `libraryPath` (LD_LIBRARY_PATH's form: split at
// ':' and ';', empty elements skipped), compared as files, not as texts.
bool folderOnLibraryPath(const std::filesystem::path &folder, std::string_view libraryPath);

// The folder of the example driver: the installed copy beside the program `executable`
// (its ../lib/gstation/simulation, when that holds libRotor.so), else the build tree's.
std::string exampleRotorDriverFolder(const std::filesystem::path &executable);
// The same for the running program (/proc/self/exe).
std::string exampleRotorDriverFolder();

}  // namespace gstation
