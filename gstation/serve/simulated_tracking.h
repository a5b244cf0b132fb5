// `serve --simulate`: a pass tracked by the real tracking loop on the simulated station (an
// A/D rotator whose motors slew in simulated time, a transceiver emulator on a
// pseudo-terminal), in simulated time that runs faster than the wall clock.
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

class RotatorDevice;
class Transceiver;
class SimulatedStation;
class Tracker;
class DashboardObserver;

inline constexpr double kSimulatedPassMinElevation = 20.0;  // deg
inline constexpr double kSimulationLead = 150.0;            // s of simulated time before the AOS
inline constexpr double kSimulatedDownlink = 145.8e6;       // Hz, nominal, to show the Doppler
inline constexpr double kSimulatedUplink = 435.0e6;

class SimulatedTracking {
  public:
    // Chooses the first pass after `from` that reaches kSimulatedPassMinElevation within a
    // day, and starts the simulated clock a little before it; throws std::runtime_error
    // when there is none.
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
    std::unique_ptr<SimulatedStation> simulation_;
    std::unique_ptr<RotatorDevice> rotator_;
    std::unique_ptr<Transceiver> transceiver_;
    std::unique_ptr<DashboardObserver> observer_;
    std::unique_ptr<Tracker> tracker_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace gstation
