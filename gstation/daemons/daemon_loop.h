// Runs a daemon until SIGINT or SIGTERM: listens, says where on standard output, serves.
#pragma once

#include <string>
#include <string_view>

#include "daemons/command_dispatcher.h"
#include "daemons/line_server.h"
#include "devices/rotator_device.h"

namespace gstation::daemons {

// The listening address of --listen (loopback when empty), checked; throws
// std::runtime_error naming the option.
ListenAddress daemonListenAddress(const std::string &text, uint16_t defaultPort);

// Serves the dispatcher's commands until a signal stops it; `rotator` (may be null) has its
// move cancelled by the signal. Prints "NAME: listening on HOST:PORT (WHAT)" once it
// listens, and a warning on standard error when the address is not loopback. Returns the
// exit status; throws std::runtime_error when it cannot listen.
int serveUntilSignalled(std::string_view name, const ListenAddress &address,
                        CommandDispatcher &dispatcher, RotatorDevice *rotator,
                        std::string_view what, const ServerSettings &settings = {});

}  // namespace gstation::daemons
