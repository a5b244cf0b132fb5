// How a subcommand reports the device choice of station/ (station_choice.h), and the restart
// a simulated rotor needs.
#pragma once

#include "cli/options.h"
#include "devices/stop_on_signals.h"
#include "station/station_choice.h"

namespace gstation {

// Runs a choice of station/ (StationSources): a wrong device text, or a device that no source
// gives, is a usage error; a station file that cannot be read stays an ordinary failure.
template <class Choose>
auto deviceUsage(Choose &&choose) -> decltype(choose()) {
    try {
        return choose();
    } catch (const DeviceChoiceError &e) {
        throw UsageError(e.what());
    }
}

// libazelgate binds its driver when the program starts: the simulated rotor's example driver
// needs this program started again, with the same arguments, with it on the loader's path.
// Returns at once when a driver is bound already; throws when the program cannot be restarted.
void relaunchForSimulatedRotor();

// Says on stderr that the signals will not stop the work cleanly, and why.
void warnSignals(const StopOnSignals &stop);

}  // namespace gstation
