#include "tracking/status_json.h"

#include <string>

#include "elements/utc_time.h"

namespace gstation {
namespace {

nlohmann::json deviceJson(const char *name, const DeviceState &d) {
    const char *state = !d.present ? "absent" : d.ok ? "ok" : "failing";
    nlohmann::json j = {{"device", name}, {"state", state}};
    if (!d.message.empty()) j["message"] = d.message;
    return j;
}

nlohmann::json faultJson(const std::optional<Fault> &f) {
    if (!f) return nullptr;
    return {{"error", f->error}, {"seconds", f->seconds}};
}

}  // namespace

nlohmann::json pointingJson(const std::optional<Pointing> &p) {
    if (!p) return nullptr;
    return {{"azimuth", p->azimuth}, {"elevation", p->elevation}};
}

namespace {

void addLinear(nlohmann::json &j, const LinearStatus &l) {
    const Transponder &t = l.transponder;
    j["passband"] = {{"downlink_low_hz", t.downlinkLow},
                     {"downlink_high_hz", t.downlinkHigh},
                     {"uplink_low_hz", t.uplinkLow},
                     {"uplink_high_hz", t.uplinkHigh},
                     {"inverting", t.inverting}};
    j["point"] = {{"downlink_hz", l.point}, {"uplink_hz", l.uplinkPoint}};
    j["turns"] = l.turns;
    j["turned_hz"] = l.turned ? nlohmann::json(l.moved) : nlohmann::json(nullptr);
    j["offsets"] = {{"downlink_hz", l.downlinkOffset}, {"uplink_hz", l.uplinkOffset}};
    j["passband_warning"] = l.warning.empty() ? nlohmann::json(nullptr) : nlohmann::json(l.warning);
}

}  // namespace

nlohmann::json statusJson(const TrackStatus &s) {
    nlohmann::json j = {
        {"time", formatIso(s.time)},
        {"unix_time", s.time},
        {"phase", std::string(trackPhaseName(s.phase))},
        {"satellite", s.satellite},
        {"pass_number", s.passNumber},
        {"satellite_azimuth", s.azimuth},
        {"satellite_elevation", s.elevation},
        {"range_km", s.range},
        {"range_rate_km_s", s.rangeRate},
        {"target", pointingJson(s.target)},
        {"pointed", s.pointed},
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
        {"downlink_held_hz", optionalJson(s.downlinkHeld)},
        {"uplink_held_hz", optionalJson(s.uplinkHeld)},
        {"pointing_fault", faultJson(s.pointingFault)},
        {"tuning_fault", faultJson(s.tuningFault)},
    };
    if (s.linear) addLinear(j, *s.linear);
    if (s.clockJump) j["clock_jump_s"] = *s.clockJump;
    if (s.skippedTo) j["skipped_to"] = formatIso(*s.skippedTo);
    if (s.pass) {
        j["aos"] = formatIso(s.pass->aos);
        j["tca"] = formatIso(s.pass->tca);
        j["los"] = formatIso(s.pass->los);
        j["max_elevation"] = s.pass->maxElevation;
    }
    return j;
}

}  // namespace gstation
