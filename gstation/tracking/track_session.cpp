#include "tracking/track_session.h"

namespace gstation {

TrackSummary trackSatellite(const ElementSet &set, const Station &station,
                            const TrackSettings &settings, Clock &clock,
                            const StationDevices &devices,
                            const std::vector<TrackObserver *> &observers,
                            const std::atomic<bool> &stop) {
    Tracker tracker(set, station, settings, clock, devices.rotator(), devices.transceiver());
    for (TrackObserver *o : observers) {
        if (o) tracker.addObserver(o);
    }
    return tracker.run(stop);
}

}  // namespace gstation
