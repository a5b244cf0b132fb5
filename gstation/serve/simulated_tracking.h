// `serve --simulate`: a pass tracked by the real tracking loop on the simulated station, in
// simulated time that runs faster than the wall clock. The pass, the clock, the devices and
// the frequencies are those of every --simulate (tracking/simulation_plan.h).
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "devices/clock.h"
#include "elements/tle.h"
#include "prediction/passes.h"
#include "serve/status_feed.h"

namespace gstation {

class StationDevices;
class Tracker;
class DashboardObserver;

class SimulatedTracking {
  public:
    // Chooses the pass to simulate after `from` (simulatedPass) and starts the simulated
    // clock kSimulationLead before it; throws std::runtime_error when there is none.
    SimulatedTracking(const std::vector<ElementSet> &sets, const Station &station, UnixTime from,
                      double speed);
    ~SimulatedTracking();
    SimulatedTracking(const SimulatedTracking &) = delete;
    SimulatedTracking &operator=(const SimulatedTracking &) = delete;

    const Pass &pass() const { return pass_; }
    const Clock &clock() const { return *clock_; }

    // Sets up the simulated station and tracks the pass in a thread of its own, each step
    // published into `feed`; throws std::runtime_error when the station cannot be set up.
    void start(StatusFeed &feed);
    // Ends the tracking (the rotator stopped) and takes the station down.
    void stop();

  private:
    const std::vector<ElementSet> &sets_;
    Station station_;
    Pass pass_;
    double speed_;
    std::unique_ptr<SimulatedClock> clock_;
    std::unique_ptr<StationDevices> devices_;
    std::unique_ptr<DashboardObserver> observer_;
    std::unique_ptr<Tracker> tracker_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace gstation
