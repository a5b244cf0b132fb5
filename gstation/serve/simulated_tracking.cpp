#include "serve/simulated_tracking.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "devices/station_devices.h"
#include "serve/track_status_json.h"
#include "tracking/simulation_plan.h"
#include "tracking/tracker.h"

namespace gstation {

SimulatedTracking::SimulatedTracking(const std::vector<ElementSet> &sets, const Station &station,
                                     UnixTime from, double speed)
    : sets_(sets), station_(station), speed_(speed) {
    std::optional<Pass> pass =
        simulatedPass(sets, station, from, TrackSettings{}.minElevation, false);
    if (!pass)
        throw std::runtime_error(
            fmt::format("no pass in the day from {} to simulate", formatUtc(from)));
    pass_ = *pass;
    clock_ = simulationClock(pass_, speed);
}

SimulatedTracking::~SimulatedTracking() {
    stop();
}

void SimulatedTracking::start(StatusFeed &feed) {
    devices_ =
        std::make_unique<StationDevices>(*clock_, simulatedRotator(std::nullopt),
                                         simulatedRig(std::nullopt), SimulatedDevices{true, true});
    const ElementSet &set = sets_[pass_.satellite];
    TrackSettings settings;
    // About four steps a second of wall time, however fast the simulation runs.
    settings.interval = std::max(1.0, speed_ / 4.0);
    simulatedFrequencies(settings);
    observer_ = std::make_unique<DashboardObserver>(feed, set.catalogNumber, true);
    tracker_ = std::make_unique<Tracker>(set, station_, settings, *clock_, devices_->rotator(),
                                         devices_->transceiver());
    tracker_->addObserver(observer_.get());
    thread_ = std::thread([this] { tracker_->run(stopping_); });
}

void SimulatedTracking::stop() {
    stopping_ = true;
    if (clock_) clock_->interrupt();
    if (thread_.joinable()) thread_.join();
    tracker_.reset();
    devices_.reset();
}

}  // namespace gstation
