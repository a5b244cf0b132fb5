// The tracking status of one step as JSON, written by one function for the --log file and
// the dashboard's event stream alike. Keys in snake_case with their unit where there is one:
//   time (ISO-8601 UTC), unix_time (s), phase, satellite, pass_number, satellite_azimuth,
//   satellite_elevation (deg), range_km, range_rate_km_s, target, pointed (a command went out
//   this step), commanded, read_back ({azimuth, elevation} in the rotator's unfolded degrees,
//   or null), pointing_error (deg), downlink_hz, uplink_hz (the corrected frequencies of the
//   step), downlink_sent_hz, uplink_sent_hz (what the transceiver last took), devices
//   ([{device, state: absent | ok | failing, message}]), errors, late; and once the pass is
//   known aos, tca, los and max_elevation. With a linear transponder also passband
//   ({downlink_low_hz, downlink_high_hz, uplink_low_hz, uplink_high_hz, inverting}), point
//   ({downlink_hz, uplink_hz}: the operator's place in the satellite's frame), turns (the
//   operator's turns so far), turned_hz (what this step's turn moved the point, else null),
//   offsets ({downlink_hz, uplink_hz}: the calibration) and passband_warning. What is not
//   known is null.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "tracking/track_status.h"

namespace gstation {

nlohmann::json statusJson(const TrackStatus &s);

// A pointing as {"azimuth", "elevation"}, null when there is none.
nlohmann::json pointingJson(const std::optional<Pointing> &p);

// The value, or null when there is none.
template <typename T>
nlohmann::json optionalJson(const std::optional<T> &v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

}  // namespace gstation
