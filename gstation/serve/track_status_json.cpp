#include "serve/track_status_json.h"

#include "elements/utc_time.h"
#include "tracking/track_report.h"

namespace gstation {

namespace {

nlohmann::json deviceJson(const char *name, const DeviceState &d) {
    const char *state = !d.present ? "absent" : d.ok ? "ok" : "failing";
    nlohmann::json j = {{"device", name}, {"state", state}};
    if (!d.message.empty()) j["message"] = d.message;
    return j;
}

}  // namespace

std::string noTrackingJson() {
    return nlohmann::json{{"active", false}, {"message", "nothing is being tracked"}}.dump();
}

nlohmann::json trackStatusJson(const TrackStatus &s, int catalog, bool simulated) {
    nlohmann::json j = {
        {"active", true},
        {"simulated", simulated},
        {"time", formatIso(s.time)},
        {"phase", std::string(trackPhaseName(s.phase))},
        {"satellite", s.satellite},
        {"catalog", catalog},
        {"pass_number", s.passNumber},
        {"satellite_azimuth", s.azimuth},
        {"satellite_elevation", s.elevation},
        {"range_km", s.range},
        {"range_rate_km_s", s.rangeRate},
        {"target", pointingJson(s.target)},
        {"commanded", pointingJson(s.commanded)},
        {"read_back", pointingJson(s.readBack)},
        {"pointing_error", optionalJson(s.pointingError)},
        {"downlink_hz", optionalJson(s.downlink)},
        {"uplink_hz", optionalJson(s.uplink)},
        {"downlink_sent_hz", optionalJson(s.downlinkSent)},
        {"uplink_sent_hz", optionalJson(s.uplinkSent)},
        {"devices", {deviceJson("rotator", s.rotator), deviceJson("transceiver", s.transceiver)}},
        {"errors", s.errors},
        {"late", s.late},
    };
    if (s.pass) {
        j["aos"] = formatIso(s.pass->aos);
        j["tca"] = formatIso(s.pass->tca);
        j["los"] = formatIso(s.pass->los);
        j["max_elevation"] = s.pass->maxElevation;
    }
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
