#include "serve/simulated_tracking.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "devices/device_config.h"
#include "devices/simulated_station.h"
#include "serve/track_status_json.h"
#include "tracking/tracker.h"

namespace gstation {

SimulatedTracking::SimulatedTracking(const std::vector<ElementSet> &sets, const Station &station,
                                     UnixTime from, double speed)
    : sets_(sets), station_(station), speed_(speed) {
    PassResult r =
        findPasses(sets, station, PassSearch{from, from + 86400.0, kSimulatedPassMinElevation});
    auto first = std::find_if(r.passes.begin(), r.passes.end(),
                              [from](const Pass &p) { return p.aos >= from; });
    if (first == r.passes.end()) {
        throw std::runtime_error(
            fmt::format("no pass of at least {:g} degrees within a day to "
                        "simulate",
                        kSimulatedPassMinElevation));
    }
    pass_ = *first;
    clock_ = std::make_unique<SimulatedClock>(pass_.aos - kSimulationLead, speed);
}

SimulatedTracking::~SimulatedTracking() {
    stop();
}

void SimulatedTracking::start(StatusFeed &feed) {
    std::string why;
    simulation_ = SimulatedStation::create(*clock_, RotatorConfig{}, RigConfig{}, why);
    if (!simulation_) throw std::runtime_error("cannot set up the simulated station: " + why);
    rotator_ = openRotator(*simulation_->rotatorConfig(), why);
    if (!rotator_) throw std::runtime_error("cannot open the simulated rotator: " + why);
    transceiver_ = openTransceiver(*simulation_->rigConfig(), why);
    if (!transceiver_) throw std::runtime_error("cannot open the simulated transceiver: " + why);

    const ElementSet &set = sets_[pass_.satellite];
    TrackSettings settings;
    // About four steps a second of wall time, however fast the simulation runs.
    settings.interval = std::max(1.0, speed_ / 4.0);
    settings.downlink = kSimulatedDownlink;
    settings.uplink = kSimulatedUplink;
    observer_ = std::make_unique<DashboardObserver>(feed, set.catalogNumber, true);
    tracker_ = std::make_unique<Tracker>(set, station_, settings, *clock_, rotator_.get(),
                                         transceiver_.get());
    tracker_->addObserver(observer_.get());
    thread_ = std::thread([this] { tracker_->run(stopping_); });
}

void SimulatedTracking::stop() {
    stopping_ = true;
    if (clock_) clock_->interrupt();
    if (thread_.joinable()) thread_.join();
    tracker_.reset();
    transceiver_.reset();
    rotator_.reset();
    simulation_.reset();
}

}  // namespace gstation
