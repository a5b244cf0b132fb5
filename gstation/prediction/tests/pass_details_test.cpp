// The per-pass details against the plain form of their visibility check: every sample of
// the pass computed, none passed over.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "elements/tle.h"
#include "prediction/pass_details.h"

namespace gstation {
namespace {

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC

std::vector<ElementSet> realSets() {
    std::string path = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return parseElementSets(text.str(), path).sets;
}

// A day over the real sets: passes in daylight, in the earth's shadow, in twilight, and
// long ones of high orbits whose sampling step grows.
TEST(PassDetailsChecks, NoSampleSeenByEyeIsPassedOver) {
    std::vector<ElementSet> sets = realSets();
    if (sets.empty()) GTEST_SKIP() << "satellites-2018.tle not found";
    std::vector<Pass> passes =
        findPasses(sets, kStation, PassSearch{kFrom, kFrom + 86400.0}).passes;
    std::size_t seenSomewhere = 0, partlySeen = 0;
    for (const Pass &p : passes) {
        PassDetails d = passDetails(sets[p.satellite], kStation, p, {});
        TrackedSatellite sat(sets[p.satellite], kStation);
        double step =
            std::max(kVisibilityCheckStep, p.duration() / static_cast<double>(kMostTrackSteps - 1));
        bool any = sat.at(p.tca).Visible != 0, outside = false;
        for (UnixTime t = p.aos;; t = std::min(t + step, p.los)) {
            if (sat.at(t).Visible) {
                any = true;
                ASSERT_TRUE(d.visibleFrom) << sets[p.satellite].label() << " " << t;
                EXPECT_GE(t, *d.visibleFrom) << sets[p.satellite].label();
                EXPECT_LE(t, *d.visibleTo) << sets[p.satellite].label();
            } else {
                outside = true;
            }
            if (t >= p.los) break;
        }
        EXPECT_EQ(any, d.visibleFrom.has_value()) << sets[p.satellite].label();
        seenSomewhere += any;
        partlySeen += any && outside;
    }
    // The day holds both kinds, or the checks above prove little.
    EXPECT_GT(seenSomewhere, 100u);
    EXPECT_GT(partlySeen, 100u);
}

// One satellite's passes worked out with one set of records give what each pass gives alone.
TEST(PassDetailsChecks, SharedRecordsGiveTheDetailsOfEachPassAlone) {
    std::vector<ElementSet> sets = realSets();
    if (sets.empty()) GTEST_SKIP() << "satellites-2018.tle not found";
    const Radio radio{145.8, 437.8};
    for (std::size_t i : {std::size_t{0}, sets.size() / 2, sets.size() - 1}) {
        std::vector<ElementSet> one{sets[i]};
        std::vector<Pass> passes =
            findPasses(one, kStation, PassSearch{kFrom, kFrom + 2 * 86400.0}).passes;
        std::vector<PassDetails> shared = passDetails(sets[i], kStation, passes, radio);
        ASSERT_EQ(shared.size(), passes.size());
        for (std::size_t k = 0; k < passes.size(); ++k) {
            PassDetails alone = passDetails(sets[i], kStation, passes[k], radio);
            EXPECT_EQ(shared[k].visibleFrom, alone.visibleFrom);
            EXPECT_EQ(shared[k].visibleTo, alone.visibleTo);
            EXPECT_EQ(shared[k].sunElevationAtTca, alone.sunElevationAtTca);
            EXPECT_EQ(shared[k].downlink->aos, alone.downlink->aos);
            EXPECT_EQ(shared[k].uplink->los, alone.uplink->los);
        }
    }
}

}  // namespace
}  // namespace gstation
