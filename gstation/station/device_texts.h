// The --rotator and --rig texts of the command line, read into the devices' settings.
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
// localhost:4532); WAY is split (the default), vfo, main-sub or simplex (see DopplerVfos).
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]:4532).
//
// Parsing errors name the part of the text that is wrong and why:
//   "--rig: speed=9601: not one of 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devices/device_config.h"

namespace gstation {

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
// One of the items every rotator kind takes (azlimits=, ellimits=, park=AZ:EL), applied;
// false with `why` set when it is not one or is wrong.
bool applySharedRotatorItem(RotatorConfig &config, std::string_view item, std::string &why);

}  // namespace gstation
