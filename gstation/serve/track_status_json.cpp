#include "serve/track_status_json.h"

#include "tracking/status_json.h"

namespace gstation {

std::string noTrackingJson() {
    return nlohmann::json{{"active", false}, {"message", "nothing is being tracked"}}.dump();
}

nlohmann::json trackStatusJson(const TrackStatus &s, int catalog, bool simulated) {
    nlohmann::json j = statusJson(s);
    j["active"] = true;
    j["simulated"] = simulated;
    j["catalog"] = catalog;
    return j;
}

void DashboardObserver::onStep(const TrackStatus &status) {
    nlohmann::json j = trackStatusJson(status, catalog_, simulated_);
    std::string line = j.dump();
    {
        std::lock_guard lock(mutex_);
        last_ = std::move(j);
    }
    feed_.publish(std::move(line));
}

void DashboardObserver::onEnd(const TrackSummary &summary) {
    nlohmann::json j;
    {
        std::lock_guard lock(mutex_);
        j = last_.is_object() ? last_ : nlohmann::json{{"active", true}};
    }
    j["phase"] = "ended";
    j["message"] = summary.endReason;
    feed_.publish(j.dump());
}

}  // namespace gstation
