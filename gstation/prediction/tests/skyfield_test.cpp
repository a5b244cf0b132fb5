// Against an independent reference: Skyfield's SGP4 passes for a few sets near their epoch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "elements/catalogue.h"
#include "prediction/passes.h"
#include "test_support.h"

namespace gstation {
namespace {

// Near the epoch the mean-element model and SGP4 put a low orbit a few kilometres apart;
// at the horizon that moves AOS and LOS by a few seconds (measured: median 2.5 s, largest
// 15.5 s over 556 passes of 100 satellites). The bounds leave room above that.
constexpr double kAosLosTolerance = 20.0;       // s
constexpr double kMaxElevationTolerance = 1.0;  // deg
constexpr double kReferenceMinElevation = 10.0;

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516449600.0;  // 2018-01-20 12:00 UTC: every set's epoch is
constexpr double kDays = 1.0;             // within a day of the window
const int kCatalogs[] = {25544, 33591, 43017, 24278, 27607, 40069, 7530};

TEST(Skyfield, EveryReferencePassAboveTenDegreesIsFoundAndAgrees) {
    std::string sets = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";
    if (!std::ifstream(sets)) GTEST_SKIP() << sets << " not found (set GS_SHARED_DATA_DIR)";
    std::string probe =
        std::string("'") + GS_SKYFIELD_PYTHON + "' -c 'import skyfield' 2>/dev/null";
    if (std::system(probe.c_str()) != 0) {
        GTEST_SKIP() << GS_SKYFIELD_PYTHON << " cannot import skyfield (Debian python3-skyfield)";
    }
    std::string cmd = std::string("'") + GS_SKYFIELD_PYTHON + "' '" + GS_SKYFIELD_SCRIPT +
                      "' --tle '" + sets +
                      "' --from 2018-01-20T12:00:00Z --days 1 --station 52,4.5,10";
    for (int c : kCatalogs)
        cmd += " --catalog " + std::to_string(c);
    const test_support::CommandRun run = test_support::runCommand(cmd);
    ASSERT_EQ(run.status, 0) << cmd << "\n" << run.errors;
    nlohmann::json reference = nlohmann::json::parse(run.output);

    std::vector<std::string> selectors;
    for (int c : kCatalogs)
        selectors.push_back(std::to_string(c));
    std::vector<ElementSet> chosen = selectSatellites(loadCatalogue(sets).sets, selectors);
    ASSERT_EQ(chosen.size(), std::size(kCatalogs));
    PassResult ours =
        findPasses(chosen, kStation, PassSearch{kFrom, kFrom + kDays * 86400.0, 0.0, 2});

    std::size_t checked = 0;
    for (const auto &ref : reference["passes"]) {
        if (ref["max_elevation"].get<double>() < kReferenceMinElevation) continue;
        int catalog = ref["catalog"].get<int>();
        double aos = ref["aos"].get<double>(), los = ref["los"].get<double>();
        const Pass *match = nullptr;
        for (const Pass &q : ours.passes) {
            if (chosen[q.satellite].catalogNumber == catalog && q.aos <= los && q.los >= aos) {
                match = &q;
            }
        }
        ASSERT_NE(match, nullptr) << ref.dump();
        EXPECT_NEAR(match->aos, aos, kAosLosTolerance) << ref.dump();
        EXPECT_NEAR(match->los, los, kAosLosTolerance) << ref.dump();
        EXPECT_NEAR(match->maxElevation, ref["max_elevation"].get<double>(), kMaxElevationTolerance)
            << ref.dump();
        ++checked;
    }
    EXPECT_GE(checked, 20u);
}

}  // namespace
}  // namespace gstation
