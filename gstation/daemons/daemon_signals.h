// SIGINT and SIGTERM for a running daemon: they stop the server and cancel a move of the
// rotator, from the handler, with nothing but a pipe write and an atomic store. The caller
// then stops the devices as the server's run() returns.
#pragma once

#include "daemons/line_server.h"
#include "devices/rotator_device.h"

namespace gstation::daemons {

class StopOnSignals {
  public:
    // rotator may be null.
    StopOnSignals(LineServer &server, RotatorDevice *rotator);
    StopOnSignals(const StopOnSignals &) = delete;
    StopOnSignals &operator=(const StopOnSignals &) = delete;
    ~StopOnSignals();  // the previous handlers again
};

}  // namespace gstation::daemons
