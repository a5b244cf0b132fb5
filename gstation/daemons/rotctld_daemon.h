// The rotctld-compatible daemon: the commands Hamlib's network rotator client (rotctl -m 2)
// and gpredict's rotator controller send, answered from a RotatorService.
//
//   P az el   set_pos      set a position (in the limits \dump_state gives, else RPRT -1)
//   p         get_pos      where the antenna is: azimuth and elevation, one a line
//   S         stop         motors off
//   K         park         to the park position
//   _         get_info     the rotator's kind
//   \dump_state            the capability block a network client reads when it opens
//   q         quit         closes the connection
// Every other command of Hamlib's rotctld answers RPRT -11; one it does not know either goes
// unanswered.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "daemons/hamlib_protocol.h"
#include "daemons/rotator_service.h"

namespace gstation::daemons {

std::span<const hamlib::CommandEntry> rotctldCommands();

// The lines of \dump_state for these published limits: keyed ("min_az=0.000000"), or
// labelled ("Minimum Azimuth: 0.000000") for the extended form.
std::vector<std::string> rotctldDumpState(const RotatorLimits &limits, bool labelled = false);

// Answers one found command (for CommandDispatcher).
hamlib::Reply runRotctldCommand(RotatorService &rotator, const hamlib::CommandEntry &entry,
                                const hamlib::Request &request);

}  // namespace gstation::daemons
