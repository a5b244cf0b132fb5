// The world map of the dashboard, as SVG: the coastline, day and night from the sun's
// sub-point, the station with its horizon circle, and for each chosen satellite its
// sub-satellite point, its footprint and its ground track. Drawn in the plate carrée
// projection: longitude to x, latitude to y, kMapScale pixels per degree, west edge at
// 180 deg W, north edge at 90 deg N.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "elements/record_mapping.h"
#include "elements/utc_time.h"

namespace gstation {

inline constexpr double kMapScale = 2.0;  // px per degree
inline constexpr double kMapWidth = 360.0 * kMapScale;
inline constexpr double kMapHeight = 180.0 * kMapScale;

struct GroundPoint {
    double latitude;   // deg north
    double longitude;  // deg east, -180 to 180
};

struct MapSatellite {
    std::string label;
    int catalog = 0;
    GroundPoint subPoint{0, 0};
    double footprintRadius = 0.0;    // km along the ground (the library's footprint)
    std::vector<GroundPoint> track;  // the ground track ahead, in time order
};

struct WorldMap {
    UnixTime time = 0.0;  // the instant drawn
    Station station;
    GroundPoint sun{0, 0};  // where the sun stands in the zenith
    std::vector<MapSatellite> satellites;
};

// Where the map draws a point, px.
struct MapPoint {
    double x, y;
};
MapPoint mapPoint(const GroundPoint &p);

// The points of the circle on the ground `radius` km (along the ground, on a sphere of the
// equatorial radius) around `centre`, `count` of them, longitudes run on continuously from
// the centre's (they may pass 180 or -180, for drawing across the date line).
std::vector<GroundPoint> groundCircle(const GroundPoint &centre, double radius, int count);

// The night side's edge: for each longitude from -180 to 180 in `step` degrees, the
// latitude where the sun (standing over `sun`) is on the horizon.
std::vector<GroundPoint> terminator(const GroundPoint &sun, double step);

std::string worldMapSvg(const WorldMap &map);

// The built-in coastline (data/coastline-crude.txt): one polyline a line, "lon,lat" pairs.
std::string_view coastlineText();

}  // namespace gstation
