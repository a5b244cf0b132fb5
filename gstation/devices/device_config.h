// The settings of the rotator and the transceiver, the option texts that give them, and the
// factories that open the devices.
//
// --rotator TEXT, one of
//   ad[:ITEMS]        the A/D interface of librotator; ITEMS (all optional):
//                       CONTROL or control=PORT  control port (default 0x300)
//                       data=PORT                data port (default the control port + 1)
//                       az=START:END             azimuth counts at the two end stops (0:255);
//                                                travel runs from the south stop (180 deg)
//                                                through north back round to south
//                       turn=DEG                 degrees of travel between the azimuth counts
//                                                (360; up to 540 for a rotator with overlap)
//                       el=ZERO:NINETY           elevation counts at 0 and 90 deg (0:255)
//   fodtrack:BASE     a FODTRACK controller on the parallel port at BASE (0x378 and the like)
//   if100:BASE        an IF100 controller on the parallel port at BASE
//   rotor[:DEVICE]    the rotor behind libazelgate, device number DEVICE (default 0)
//   rotctld[:HOST:PORT]  a rotator behind Hamlib's rotctld (default localhost:4533); its
//                     limits are those its \dump_state gives, narrowed by azlimits/ellimits;
//                     park=K parks with the daemon's own park command
// and for every kind, after a comma:
//   azlimits=LO:HI, ellimits=LO:HI  narrower limits than the kind's own (unfolded degrees)
//   park=AZ:EL                      where park() points (default north, elevation 0)
// Ports are decimal or 0x hex. Example: ad:0x300,az=12:243,el=8:250,ellimits=0:85
//
// --rig PORT[,ITEMS]  a transceiver through librig; PORT is COM1 to COM99 or a device path
// (/dev/ttyUSB0, handed to librig through RIG_COM<n>). ITEMS:
//   family=framed|ascii     the command protocol (librig's families 1 and 4); required
//   speed=BPS               110, 150, 300, 600, 1200, 2400, 4800, 9600 (default), 19200
//   address=N               bus address of the framed family (default 0x58; 4 selects the
//                           four-byte frequency form)
//   model=N                 model variant of the ASCII family (default 2)
//   downlink=VFO, uplink=VFO  a, b (no band switching), or main-a, main-b, sub-a, sub-b (the
//                           band is selected first); the two must agree on band switching.
//                           Defaults: downlink=a, uplink=b.
// Example: --rig COM2,family=ascii,speed=4800,downlink=main-a,uplink=sub-a
//
// --rig rigctld[:HOST:PORT][,doppler=WAY]  a transceiver behind Hamlib's rigctld (default
// localhost:4532). WAY is how the downlink and the uplink are kept apart:
//   split     split on, transmitting on VFOB; the uplink by the split frequency (default)
//   vfo       VFOA for the downlink, VFOB for the uplink, each selected before it is tuned
//   main-sub  a satellite radio's Main (downlink) and Sub (uplink) receivers
//   simplex   one VFO, tuned for the downlink while receiving and the uplink while
//             transmitting (the transmit state read from the daemon)
//
// Parsing errors name the part of the text that is wrong and why:
//   "--rig: speed=9601: not one of 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devices/hamlib_link.h"
#include "devices/rotator_device.h"
#include "devices/transceiver.h"

namespace gstation {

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
    DaemonAddress rotctld{"localhost", kRotctldPort};  // Rotctld
    bool daemonPark = false;                           // Rotctld: park() sends K
    std::optional<double> minAzimuth, maxAzimuth, minElevation, maxElevation;  // narrower
    std::optional<Pointing> park;
};

// A VFO as librig's vfo and bands codes name it.
struct VfoChoice {
    std::int16_t code = 0;    // 0, 1: VFO A, B on the sub band; 2, 3: A, B on the main band
    bool selectBand = false;  // true: bands 2 (the band is selected first), else bands 1
};

// How a transceiver behind rigctld keeps the downlink and the uplink apart (see --rig).
enum class DopplerVfos : unsigned char { Split, Vfo, MainSub, Simplex };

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

// The option texts, as above. nullopt with `why` set when the text is wrong.
std::optional<RotatorConfig> parseRotatorOption(std::string_view text, std::string &why);
std::optional<RigConfig> parseRigOption(std::string_view text, std::string &why);

// The texts of the devices behind Hamlib's daemons ("rotctld[:HOST:PORT][,ITEMS]",
// "rigctld[:HOST:PORT][,doppler=WAY]"), which the two parsers above hand on.
std::optional<RotatorConfig> parseRotctldText(std::string_view text, std::string &why);
std::optional<RigConfig> parseRigctldText(std::string_view text, std::string &why);
// "HOST:PORT", "HOST" (the default port), "[V6]:PORT" or ":PORT" (localhost).
std::optional<DaemonAddress> parseDaemonAddress(std::string_view text, std::uint16_t defaultPort,
                                                std::string &why);
// "split", "vfo", "main-sub", "simplex".
std::string_view dopplerVfosName(DopplerVfos way);
std::optional<DopplerVfos> dopplerVfosNamed(std::string_view name);
// One of the items every rotator kind takes (azlimits=, ellimits=, park=AZ:EL), applied;
// false with `why` set when it is not one or is wrong.
bool applySharedRotatorItem(RotatorConfig &config, std::string_view item, std::string &why);

// Checks settings that arrived another way (the station file): false with `why` set.
bool validateRotatorConfig(const RotatorConfig &config, std::string &why);
bool validateRigConfig(const RigConfig &config, std::string &why);

// The limits a rotator of this configuration takes: the kind's own (ad: 180 to 180 + turn
// and 0 to 90; fodtrack: 180 to 539 and 0 to 180; if100: 180 to 539 and 0 to 179; rotor: 0
// to 360 and 0 to 180), narrowed by the configured ones.
RotatorLimits rotatorLimits(const RotatorConfig &config);

// librig's PortNumber for COMn (1 to 4, else n + 63) and the speed in bit/s of an index.
std::int16_t rigPortNumber(int comNumber);
int rigSpeed(std::int16_t baudIndex);

// Open the device; nullptr with `why` set when it cannot be opened ("COM3: no such port",
// "rotor: no driver bound (libRotor.so not found by the loader)").
std::unique_ptr<RotatorDevice> openRotator(const RotatorConfig &config, std::string &why);
std::unique_ptr<Transceiver> openTransceiver(const RigConfig &config, std::string &why);

}  // namespace gstation
