// The tracking loop's status as the dashboard's event stream carries it: one line of JSON
// per step, published into a StatusFeed by an observer of the loop.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "serve/status_feed.h"
#include "tracking/track_status.h"

namespace gstation {

// The snapshot of one step: the status as the --log file has it (statusJson), with "active",
// "simulated" and the satellite's "catalog". The rotator's angles are its own, unfolded:
// azimuth may pass 360 on a rotator with overlap, and elevation 90 on a flipped pass.
nlohmann::json trackStatusJson(const TrackStatus &s, int catalog, bool simulated);

// The snapshot for a dashboard with nothing being tracked.
std::string noTrackingJson();

// Publishes every step of the loop it observes, and the end, into the feed.
class DashboardObserver final : public TrackObserver {
  public:
    DashboardObserver(StatusFeed &feed, int catalog, bool simulated)
        : feed_(feed), catalog_(catalog), simulated_(simulated) {}
    void onStep(const TrackStatus &status) override;
    void onEnd(const TrackSummary &summary) override;

  private:
    StatusFeed &feed_;
    int catalog_;
    bool simulated_;
    std::mutex mutex_;
    nlohmann::json last_;  // the last step, for the snapshot of the end
};

}  // namespace gstation
