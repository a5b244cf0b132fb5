// The dashboard's world map: projection, circles on the ground, the night side, and the SVG.
#include "reports/world_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "elements/orbit_model.h"
#include "reports/text_safety.h"

namespace gstation {
namespace {

// The sun's declination is kept this far from zero: on the equinox the terminator runs
// through the poles and its latitude formula divides by the declination's tangent.
constexpr double kLeastDeclination = 0.05;  // deg
constexpr int kFootprintPoints = 120;
constexpr double kTerminatorStep = 2.0;  // deg of longitude
constexpr double kLabelRoom = 120.0;     // px a satellite's name needs on the map

// An SVG path through the points; a step of more than half the world in longitude (a track
// crossing the date line) starts a new piece instead of a line across the map.
std::string polylinePath(const std::vector<GroundPoint> &points) {
    std::string d;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool jump = i == 0 || std::abs(points[i].longitude - points[i - 1].longitude) > 180;
        const MapPoint p = mapPoint(points[i]);
        d += fmt::format("{}{:.1f} {:.1f} ", jump ? "M" : "L", p.x, p.y);
    }
    return d;
}

// A closed area whose longitudes run on continuously (they may pass the date line: the map
// draws it again one world to each side). An outline that goes once round a pole is closed
// along that pole's edge of the map.
std::string areaPath(std::vector<GroundPoint> points, double poleLatitude) {
    if (points.empty()) return {};
    const double turn = points.back().longitude - points.front().longitude;
    if (std::abs(turn) > 180) {
        points.push_back({poleLatitude, points.back().longitude});
        points.push_back({poleLatitude, points.front().longitude});
    }
    std::string d;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const MapPoint p = mapPoint(points[i]);
        d += fmt::format("{}{:.1f} {:.1f} ", i ? "L" : "M", p.x, p.y);
    }
    return d + "Z";
}

// The coastline as one path, made once from the built-in outline.
const std::string &coastPath() {
    static const std::string path = [] {
        std::string d;
        std::string_view text = coastlineText();
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (line.empty() || line.front() == '#') continue;
            std::vector<GroundPoint> points;
            while (!line.empty()) {
                const std::size_t space = line.find(' ');
                const std::string_view pair = line.substr(0, space);
                line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
                const std::size_t comma = pair.find(',');
                double lon = 0, lat = 0;
                if (comma == std::string_view::npos) continue;
                std::from_chars(pair.data(), pair.data() + comma, lon);
                std::from_chars(pair.data() + comma + 1, pair.data() + pair.size(), lat);
                points.push_back({lat, lon});
            }
            d += polylinePath(points);
        }
        return d;
    }();
    return path;
}

// The lines of every 30 degrees of latitude and longitude.
std::string gridPath() {
    std::string d;
    for (int lon = -150; lon <= 150; lon += 30)
        d += fmt::format("M{:.1f} 0 V{:.1f} ", (lon + 180) * kMapScale, kMapHeight);
    for (int lat = -60; lat <= 60; lat += 30)
        d += fmt::format("M0 {:.1f} H{:.1f} ", (90 - lat) * kMapScale, kMapWidth);
    return d;
}

// An area drawn where it is and one world to each side, so that a footprint over the date
// line shows on both edges of the map.
std::string wrappedArea(const std::string &id, const std::string &cls, const char *paint,
                        const std::string &d, double radius) {
    return fmt::format(
        "<path id=\"{0}\" class=\"{1}\" {6} d=\"{2}\" data-radius-km=\"{3:.1f}\"/>"
        "<use href=\"#{0}\" x=\"{4:g}\"/><use href=\"#{0}\" x=\"{5:g}\"/>\n",
        id, cls, d, radius, -kMapWidth, kMapWidth, paint);
}

constexpr const char *kFootprintPaint = "fill=\"#ff2d55\" fill-opacity=\"0.12\" stroke=\"#ff2d55\"";
constexpr const char *kHorizonPaint = "fill=\"none\" stroke=\"#17692f\" stroke-dasharray=\"4 3\"";

std::string satelliteGroup(const MapSatellite &s) {
    const MapPoint at = mapPoint(s.subPoint);
    const double pole = s.subPoint.latitude >= 0 ? 90.0 : -90.0;
    std::string out = fmt::format("<g class=\"satellite\" data-catalog=\"{}\">\n", s.catalog);
    out += fmt::format("<title>{}</title>\n", xmlEscape(s.label));
    out += fmt::format(
        "<path class=\"track\" fill=\"none\" stroke=\"#c2185b\" stroke-opacity=\"0.6\" "
        "stroke-dasharray=\"3 2\" d=\"{}\"/>\n",
        polylinePath(s.track));
    out +=
        wrappedArea(fmt::format("map-footprint-{}", s.catalog), "footprint", kFootprintPaint,
                    areaPath(groundCircle(s.subPoint, s.footprintRadius, kFootprintPoints), pole),
                    s.footprintRadius);
    out += fmt::format(
        "<circle class=\"sub-point\" cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" "
        "fill=\"#ff2d55\" stroke=\"#fff\" stroke-width=\"1.5\"/>\n",
        at.x, at.y);
    // The name beside the point, on its left near the map's east edge so that it stays on it.
    const bool left = at.x > kMapWidth - kLabelRoom;
    out += fmt::format(
        "<text class=\"label\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"{}\" "
        "font-family=\"sans-serif\" font-size=\"11\" fill=\"#222\" stroke=\"#fff\" "
        "stroke-width=\"3\" paint-order=\"stroke\">{}</text>\n",
        left ? at.x - 6 : at.x + 6, std::max(at.y - 6, 11.0), left ? "end" : "start",
        xmlEscape(s.label));
    return out + "</g>\n";
}

// The station, and the circle of sub-satellite points from which the first chosen satellite
// (at its present height) stands above the station's horizon.
std::string stationGroup(const WorldMap &m) {
    const GroundPoint here{m.station.latitude, m.station.longitude};
    const MapPoint at = mapPoint(here);
    std::string out = "<g class=\"station-marks\">\n";
    if (!m.satellites.empty()) {
        const double radius = m.satellites.front().footprintRadius;
        out += wrappedArea("map-horizon", "horizon", kHorizonPaint,
                           areaPath(groundCircle(here, radius, kFootprintPoints),
                                    here.latitude >= 0 ? 90.0 : -90.0),
                           radius);
    }
    out += fmt::format(
        "<circle class=\"station\" cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"#17692f\" "
        "stroke=\"#fff\" stroke-width=\"1.5\" data-latitude=\"{}\" data-longitude=\"{}\"/>\n",
        at.x, at.y, m.station.latitude, m.station.longitude);
    return out + "</g>\n";
}

}  // namespace

MapPoint mapPoint(const GroundPoint &p) {
    return {(p.longitude + 180.0) * kMapScale, (90.0 - p.latitude) * kMapScale};
}

std::vector<GroundPoint> groundCircle(const GroundPoint &centre, double radius, int count) {
    const double angle = radius / kEquatorialRadius;  // rad at the earth's centre
    const double lat1 = centre.latitude * kDegree;
    std::vector<GroundPoint> points;
    double previous = centre.longitude;
    for (int i = 0; i < count; ++i) {
        const double bearing = 2 * std::numbers::pi * i / count;
        const double lat2 = std::asin(std::sin(lat1) * std::cos(angle) +
                                      std::cos(lat1) * std::sin(angle) * std::cos(bearing));
        const double dlon = std::atan2(std::sin(bearing) * std::sin(angle) * std::cos(lat1),
                                       std::cos(angle) - std::sin(lat1) * std::sin(lat2));
        double lon = centre.longitude + dlon / kDegree;
        // Continuous from the last point: round a pole the longitude runs on past 180.
        while (lon - previous > 180)
            lon -= 360;
        while (lon - previous < -180)
            lon += 360;
        previous = lon;
        points.push_back({lat2 / kDegree, lon});
    }
    return points;
}

std::vector<GroundPoint> terminator(const GroundPoint &sun, double step) {
    double declination = sun.latitude;
    if (std::abs(declination) < kLeastDeclination)
        declination = declination < 0 ? -kLeastDeclination : kLeastDeclination;
    std::vector<GroundPoint> edge;
    for (double lon = -180; lon <= 180 + 1e-9; lon += step) {
        const double hourAngle = (lon - sun.longitude) * kDegree;
        const double lat = std::atan(-std::cos(hourAngle) / std::tan(declination * kDegree));
        edge.push_back({lat / kDegree, lon});
    }
    return edge;
}

std::string worldMapSvg(const WorldMap &m) {
    std::string out = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"world-map\" viewBox=\"0 0 {0:g} "
        "{1:g}\" width=\"{0:g}\" height=\"{1:g}\" data-scale=\"{2:g}\" data-time=\"{3}\">\n"
        "<title>The world at {4} UTC</title>\n"
        "<rect class=\"sea\" width=\"{0:g}\" height=\"{1:g}\" fill=\"#dde8f0\"/>\n",
        kMapWidth, kMapHeight, kMapScale, formatIso(m.time), formatUtc(m.time));
    // Night lies on the side of the pole the sun does not light.
    std::vector<GroundPoint> night = terminator(m.sun, kTerminatorStep);
    const double darkPole = m.sun.latitude >= 0 ? -90.0 : 90.0;
    night.push_back({darkPole, 180});
    night.push_back({darkPole, -180});
    out += fmt::format(
        "<path class=\"night\" fill=\"#0b1a33\" fill-opacity=\"0.35\" d=\"{}\" "
        "data-sun-latitude=\"{}\" "
        "data-sun-longitude=\"{}\"/>\n",
        areaPath(night, darkPole), m.sun.latitude, m.sun.longitude);
    out += fmt::format(
        "<path class=\"grid\" fill=\"none\" stroke=\"#fff\" stroke-width=\"0.5\" d=\"{}\"/>\n",
        gridPath());
    out += fmt::format(
        "<path class=\"coast\" fill=\"none\" stroke=\"#4d6b53\" stroke-width=\"0.8\" "
        "d=\"{}\"/>\n",
        coastPath());
    out += stationGroup(m);
    for (const MapSatellite &s : m.satellites)
        out += satelliteGroup(s);
    return out + "</svg>\n";
}

}  // namespace gstation
