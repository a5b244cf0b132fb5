// The one way the front ends run the tracking loop (`track` for its passes, `run` for each
// pass of the schedule): a tracker on the station's devices, watched by the observers given,
// run until it ends or `stop` is set.
#pragma once

#include <atomic>
#include <vector>

#include "devices/station_devices.h"
#include "tracking/tracker.h"

namespace gstation {

TrackSummary trackSatellite(const ElementSet &set, const Station &station,
                            const TrackSettings &settings, Clock &clock,
                            const StationDevices &devices,
                            const std::vector<TrackObserver *> &observers,
                            const std::atomic<bool> &stop);

}  // namespace gstation
