// The world map: its projection, the circles it draws on the ground, the night side's edge
// and the SVG, each against a geometric fact rather than the drawing code's own arithmetic.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "elements/orbit_model.h"
#include "reports/world_map.h"

namespace gstation {
namespace {

// The angle at the earth's centre between two points, rad (the spherical law of cosines).
double centralAngle(const GroundPoint &a, const GroundPoint &b) {
    const double c = std::sin(a.latitude * kDegree) * std::sin(b.latitude * kDegree) +
                     std::cos(a.latitude * kDegree) * std::cos(b.latitude * kDegree) *
                         std::cos((b.longitude - a.longitude) * kDegree);
    return std::acos(std::clamp(c, -1.0, 1.0));
}

TEST(WorldMap, CornersAndCentreOfTheProjection) {
    struct Case {
        GroundPoint at;
        double x, y;
    };
    for (const Case &c : {Case{{90, -180}, 0, 0}, Case{{-90, 180}, kMapWidth, kMapHeight},
                          Case{{0, 0}, kMapWidth / 2, kMapHeight / 2},
                          Case{{52, 4.5}, 184.5 * kMapScale, 38 * kMapScale}}) {
        const MapPoint p = mapPoint(c.at);
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
    }
}

// Every point of a footprint lies its radius from the centre, round the date line and round
// a pole alike; longitudes run on without a jump.
TEST(WorldMap, GroundCirclesKeepTheirRadiusEverywhere) {
    struct Case {
        GroundPoint centre;
        double radius;  // km
    };
    for (const Case &c : {Case{{52, 4.5}, 2200}, Case{{10, 179}, 3000}, Case{{-75, -120}, 2500},
                          Case{{0, 0}, 9000}, Case{{80, 90}, 1500}}) {
        const std::vector<GroundPoint> points = groundCircle(c.centre, c.radius, 90);
        ASSERT_EQ(points.size(), 90u);
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(centralAngle(c.centre, points[i]) * kEquatorialRadius, c.radius, 1e-6);
            if (i) {
                EXPECT_LT(std::abs(points[i].longitude - points[i - 1].longitude), 180.0);
            }
        }
    }
}

// Along the terminator the sun stands on the horizon: 90 degrees from its sub-point.
TEST(WorldMap, TheTerminatorIsAQuarterCircleFromTheSun) {
    for (const GroundPoint sun : {GroundPoint{-20.1, 170}, GroundPoint{23.4, -60},
                                  GroundPoint{0.01, 0}, GroundPoint{-5, -179}}) {
        const std::vector<GroundPoint> edge = terminator(sun, 2.0);
        ASSERT_EQ(edge.size(), 181u);
        EXPECT_EQ(edge.front().longitude, -180);
        EXPECT_EQ(edge.back().longitude, 180);
        for (const GroundPoint &p : edge) {
            // Near the equinox the edge runs steeply past the poles: a looser bound there.
            const double tolerance = std::abs(sun.latitude) < 1 ? 0.1 : 1e-9;
            EXPECT_NEAR(centralAngle(sun, p) / kDegree, 90.0, tolerance)
                << sun.latitude << " " << p.longitude;
        }
    }
}

TEST(WorldMap, TheSvgIsWellFormedAndHoldsEveryMark) {
    WorldMap m{1516511371.0, Station{52, 4.5, 10}, {-20, 100}, {}};
    MapSatellite iss{"ISS <&> \"x\"", 25544, {10, 179}, 2200, {}};
    for (int i = 0; i <= 60; ++i)
        iss.track.push_back({51.6 * std::sin(i * 0.1), std::fmod(179 + i * 6.0 + 180, 360) - 180});
    m.satellites = {iss};
    const std::string svg = worldMapSvg(m);
    xmlDocPtr doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "map.svg", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr) << svg.substr(0, 300);
    xmlFreeDoc(doc);
    for (const char *mark :
         {"class=\"night\"", "class=\"coast\"", "class=\"station\"", "class=\"horizon\"",
          "data-catalog=\"25544\"", "class=\"footprint\"", "data-radius-km=\"2200.0\"",
          "class=\"track\"", "class=\"sub-point\" cx=\"718.0\" cy=\"160.0\"",
          "data-time=\"2018-01-21T05:09:31Z\"", "ISS &lt;&amp;&gt;"}) {
        EXPECT_NE(svg.find(mark), std::string::npos) << mark;
    }
    // Nothing refers outside the drawing, and no style sheet a page's policy would refuse.
    EXPECT_EQ(svg.find("href=\"http"), std::string::npos);
    EXPECT_EQ(svg.find("<style"), std::string::npos);
}

TEST(WorldMap, TheCoastlineIsBuiltIn) {
    const std::string_view coast = coastlineText();
    EXPECT_NE(coast.find("GSHHG"), std::string_view::npos);
    EXPECT_GT(coast.size(), 50000u);
}

}  // namespace
}  // namespace gstation
