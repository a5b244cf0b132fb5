// A simulated pass being tracked, for `serve --simulate`: the status snapshot of each step
// holds the look angles of the pass's satellite at the simulated present.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "passes.h"
#include "status_feed.h"
#include "tle.h"

namespace gstation {

inline constexpr double kSimulatedPassMinElevation = 20.0;  // deg
inline constexpr double kSimulationLead = 30.0;             // s of simulated time before the AOS

// The snapshot for a dashboard with nothing being tracked.
std::string noTrackingJson();

class SimulatedStatus {
  public:
    // Chooses the first pass after `from` that reaches kSimulatedPassMinElevation within
    // a day; throws std::runtime_error when there is none.
    SimulatedStatus(const std::vector<ElementSet> &sets, const Station &station, UnixTime from);
    ~SimulatedStatus();
    SimulatedStatus(const SimulatedStatus &) = delete;
    SimulatedStatus &operator=(const SimulatedStatus &) = delete;

    // Where the simulated present starts: a little before the pass.
    UnixTime clockStart() const { return pass_.aos - kSimulationLead; }
    const Pass &pass() const { return pass_; }

    // The snapshot at simulated time t, as one line of JSON.
    std::string statusAt(UnixTime t) const;

    // Publishes a snapshot every 250 ms of wall time into `feed` until stop().
    void start(StatusFeed &feed, std::function<UnixTime()> now);
    void stop();

  private:
    const std::vector<ElementSet> &sets_;
    Station station_;
    Pass pass_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace gstation
