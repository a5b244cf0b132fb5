// What every report shares: the station, the horizon, durations, catalog numbers and JSON
// text.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "reports/report.h"
#include "reports/report_parts.h"

namespace gstation {

std::string hemisphere(double value, char positive, char negative) {
    return fmt::format("{:.3f}\u00b0 {}", std::abs(value), value < 0 ? negative : positive);
}

const ElementSet &setOf(const ReportContext &c, std::size_t index) {
    return c.sets->at(index);
}

bool manyStations(const ReportContext &c) {
    return c.stations.size() > 1;
}

nlohmann::json stationJson(const Station &s) {
    return {{"latitude", s.latitude}, {"longitude", s.longitude}, {"height_m", s.height}};
}

std::string jsonText(const nlohmann::json &j) {
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describeStation(const Station &s) {
    return fmt::format("{}, {}, {:.0f} m", hemisphere(s.latitude, 'N', 'S'),
                       hemisphere(s.longitude, 'E', 'W'), s.height);
}

const Station &stationOf(const ReportContext &c, const Pass &p) {
    return c.stationPlaces.empty() ? c.station : c.stationPlaces.at(p.station);
}

std::string describeHorizon(const Horizon &h) {
    if (h.mask.empty() || (h.mask.size() == 1 && h.mask.front().elevation == 0.0)) return "";
    if (h.mask.size() == 1) return fmt::format("horizon {:g}\u00b0", h.mask.front().elevation);
    double highest = h.mask.front().elevation;
    for (const Horizon::Point &p : h.mask)
        highest = std::max(highest, p.elevation);
    return fmt::format("horizon mask of {} points from {:g}\u00b0 to {:g}\u00b0", h.mask.size(),
                       h.lowest(), highest);
}

std::string formatDuration(double seconds) {
    auto s = static_cast<long>(std::llround(seconds));
    if (s >= 3600) return fmt::format("{}:{:02d}:{:02d}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{:2d}:{:02d}", s / 60, s % 60);
}

std::string countdownText(double seconds) {
    if (seconds <= 0) return "now";
    // Whole minutes, rounded up: "in 00:01" until the AOS, never "in 00:00" before it.
    const auto minutes = static_cast<long>(std::ceil(seconds / 60.0));
    return fmt::format("in {:02d}:{:02d}", minutes / 60, minutes % 60);
}

std::string catalogText(int number) {
    // Always the number itself: since 2026 objects past 99999 are real, and their alpha-5 form
    // ("T0002" for 270002) would read as another name.
    return std::to_string(number);
}

}  // namespace gstation
