// The dashboard's answers apart from HTTP: the world map of the present.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "elements/catalogue.h"
#include "prediction/look.h"
#include "reports/world_map.h"
#include "serve/dashboard_api.h"

namespace gstation {
namespace {

class DashboardMap : public ::testing::Test {
  protected:
    DashboardMap()
        : cat_(builtinCatalogue()),
          api_(DashboardSource{cat_.sets, Station{52.0, 4.5, 10.0}, cat_.source,
                               [] { return kPresent; }, 1.0, false}) {}
    static constexpr UnixTime kPresent = 1516511371.0;  // 2018-01-21T05:09:31Z
    Catalogue cat_;
    DashboardApi api_;
};

// The satellites named are drawn where the look of the same instant puts them.
TEST_F(DashboardMap, DrawsTheSatellitesNamedWhereTheyAre) {
    const ApiAnswer a = api_.map({{"catalog", "25544"}, {"catalog", "43017"}});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.contentType, "image/svg+xml");
    for (std::size_t i = 0; i < cat_.sets.size(); ++i) {
        const int catalog = cat_.sets[i].catalogNumber;
        const bool named = catalog == 25544 || catalog == 43017;
        const std::string group = "data-catalog=\"" + std::to_string(catalog) + "\"";
        EXPECT_EQ(a.body.find(group) != std::string::npos, named) << catalog;
        if (!named) continue;
        const Look l = lookAt(cat_.sets[i], i, Station{52.0, 4.5, 10.0}, kPresent, std::nullopt);
        const MapPoint p = mapPoint({l.subLatitude, l.subLongitude});
        const std::string dot =
            fmt::format("class=\"sub-point\" cx=\"{:.1f}\" cy=\"{:.1f}\"", p.x, p.y);
        EXPECT_NE(a.body.find(dot), std::string::npos) << catalog << " " << dot;
        EXPECT_NE(a.body.find(fmt::format("data-radius-km=\"{:.1f}\"", l.footprintRadius)),
                  std::string::npos);
    }
    // Without a name, every set (the built-in 13 are within the map's limit).
    const ApiAnswer all = api_.map({});
    for (const ElementSet &s : cat_.sets)
        EXPECT_NE(all.body.find("data-catalog=\"" + std::to_string(s.catalogNumber) + "\""),
                  std::string::npos);
}

TEST_F(DashboardMap, BadQueriesAreRefused) {
    struct Case {
        Query query;
        int status;
    };
    Query many;
    for (std::size_t i = 0; i <= kMostMapSatellites; ++i)
        many.insert({"catalog", "25544"});
    for (const Case &c : {Case{{{"catalog", "x"}}, 400}, Case{{{"catalog", "99999"}}, 404},
                          Case{{{"catalog", "0"}}, 400}, Case{many, 400}}) {
        try {
            api_.map(c.query);
            ADD_FAILURE() << "answered";
        } catch (const RequestError &e) {
            EXPECT_EQ(e.status(), c.status) << e.what();
        }
    }
}

}  // namespace
}  // namespace gstation
