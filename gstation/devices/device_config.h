// The settings of the rotator and the transceiver, their checks, and the factories that open
// the devices. The texts that give them (--rotator, --rig, the station file) are read in
// station/.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devices/hamlib_link.h"
#include "devices/rotator_device.h"
#include "devices/transceiver.h"

namespace gstation {

// The bounds of the settings, as the libraries take them.
inline constexpr std::array<int, 9> kRigSpeeds{110,  150,  300,  600,  1200,
                                               2400, 4800, 9600, 19200};  // bit/s by index
inline constexpr int kMaxComNumber = 99;                                  // COM1 to COM99
inline constexpr int kMaxCalibrationCount = 255;  // the A/D interface's counts
inline constexpr double kMaxAdTravel = 720.0;     // deg between the azimuth end stops
inline constexpr std::int16_t kFramedFamily = 1, kAsciiFamily = 4;  // librig's families

enum class RotatorKind : unsigned char { Ad, Fodtrack, If100, Rotor, Rotctld };

// "ad", "fodtrack", "if100", "rotor", "rotctld".
std::string_view rotatorKindName(RotatorKind kind);

// The calibration of the A/D interface, as the RotatorControl record takes it (AzMinCount,
// AzMaxCount, ElMinCount, ElMaxCount) plus the travel the azimuth counts span.
struct AdCalibration {
    std::uint16_t controlPort = 0x300;
    std::uint16_t dataPort = 0x301;
    int azimuthStartCount = 0;   // at the start end stop, 180 deg (south)
    int azimuthEndCount = 255;   // at the far end stop, 180 + azimuthTravel deg
    double azimuthTravel = 360;  // deg between the two; above 360 an overlap past south
    int elevationZeroCount = 0;
    int elevationNinetyCount = 255;
};

struct RotatorConfig {
    RotatorKind kind = RotatorKind::Ad;
    AdCalibration ad;                // kind Ad
    std::uint16_t basePort = 0x378;  // Fodtrack, If100: the parallel port's data register
    std::uint16_t rotorDevice = 0;   // Rotor: azelgate's device number
    DaemonAddress rotctld{"localhost", kRotctldPort};  // Rotctld: where the daemon listens
    bool daemonPark = false;                           // Rotctld: park() sends K
    std::optional<double> minAzimuth, maxAzimuth, minElevation, maxElevation;  // narrower
    std::optional<Pointing> park;
};

// A VFO as librig's vfo and bands codes name it.
struct VfoChoice {
    std::int16_t code = 0;    // 0, 1: VFO A, B on the sub band; 2, 3: A, B on the main band
    bool selectBand = false;  // true: bands 2 (the band is selected first), else bands 1
};

// How a transceiver behind rigctld keeps the downlink and the uplink apart:
//   Split    split on, transmitting on VFOB; the uplink by the split frequency
//   Vfo      VFOA for the downlink, VFOB for the uplink, each selected before it is tuned
//   MainSub  a satellite radio's Main (downlink) and Sub (uplink) receivers
//   Simplex  one VFO, tuned for the downlink while receiving and the uplink while
//            transmitting (the transmit state read from the daemon)
enum class DopplerVfos : unsigned char { Split, Vfo, MainSub, Simplex };

// "split", "vfo", "main-sub", "simplex".
std::string_view dopplerVfosName(DopplerVfos way);
std::optional<DopplerVfos> dopplerVfosNamed(std::string_view name);

struct RigConfig {
    int comNumber = 1;           // n of COMn, 1 to 99
    std::string devicePath;      // when set, RIG_COM<n> is pointed at it before opening
    std::int16_t baudIndex = 7;  // 0 to 8 (librig's speed table); 7 is 9600 bit/s
    std::int16_t family = 1;     // 1 framed, 4 ASCII
    std::int16_t address = 0x58;
    std::int16_t model = 2;
    VfoChoice downlink{0, false};
    VfoChoice uplink{1, false};
    std::optional<DaemonAddress> rigctld;  // set: a transceiver behind rigctld, not librig
    DopplerVfos doppler = DopplerVfos::Split;
};

// Checks settings that arrived another way (the station file): false with `why` set.
bool validateRotatorConfig(const RotatorConfig &config, std::string &why);
bool validateRigConfig(const RigConfig &config, std::string &why);

// The limits a rotator of this configuration takes: the kind's own (ad: 180 to 180 + turn
// and 0 to 90; fodtrack: 180 to 539 and 0 to 180; if100: 180 to 539 and 0 to 179; rotor: 0
// to 360 and 0 to 180; rotctld: what its daemon's \dump_state gives, here -360 to 720 and -90
// to 180 until it is open), narrowed by the configured ones.
RotatorLimits rotatorLimits(const RotatorConfig &config);

// librig's PortNumber for COMn (1 to 4, else n + 63) and the speed in bit/s of an index.
std::int16_t rigPortNumber(int comNumber);
int rigSpeed(std::int16_t baudIndex);

// Open the device; nullptr with `why` set when it cannot be opened ("COM3: no such port",
// "rotor: no driver bound (libRotor.so not found by the loader)").
std::unique_ptr<RotatorDevice> openRotator(const RotatorConfig &config, std::string &why);
std::unique_ptr<Transceiver> openTransceiver(const RigConfig &config, std::string &why);

}  // namespace gstation
