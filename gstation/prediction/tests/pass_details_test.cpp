// The per-pass details against the plain form of their visibility check: every sample of
// the pass computed, none passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "elements/orbit_model.h"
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

// The visible stretch of the plain form: every sample of the pass computed (at whole steps
// from AOS, then LOS), the first and last seen, and each end between its sample and the one
// beside it halved down to a second, as the details halve it.
struct PlainStretch {
    std::optional<UnixTime> from, to;
};

PlainStretch plainStretch(TrackedSatellite &sat, const Pass &p) {
    double step =
        std::max(kVisibilityCheckStep, p.duration() / static_cast<double>(kMostTrackSteps - 1));
    auto count = static_cast<std::size_t>(std::ceil(p.duration() / step)) + 1;
    auto time = [&](std::size_t i) {
        return i + 1 == count ? p.los : p.aos + static_cast<double>(i) * step;
    };
    auto seen = [&](UnixTime t) { return sat.at(t).Visible != 0; };
    std::optional<std::size_t> first, last;
    for (std::size_t i = 0; i < count; ++i) {
        if (!seen(time(i))) continue;
        if (!first) first = i;
        last = i;
    }
    PlainStretch s;
    if (!first) {
        if (seen(p.tca)) s.from = s.to = p.tca;
        return s;
    }
    auto edge = [&](UnixTime a, UnixTime b, bool aSeen) {
        for (int i = 0; i < 64 && b - a > 1.0; ++i) {
            UnixTime mid = 0.5 * (a + b);
            (seen(mid) == aSeen ? a : b) = mid;
        }
        return aSeen ? a : b;
    };
    s.from = *first == 0 ? p.aos : edge(time(*first - 1), time(*first), false);
    s.to = *last + 1 == count ? p.los : edge(time(*last), time(*last + 1), true);
    return s;
}

// The details look at only the samples that may be seen, and in an order of their own; the
// stretch they find is the plain form's to the bit, over a day of passes of every kind (on
// the horizon at an end, into and out of the shadow, in twilight, the long ones of high
// orbits).
TEST(PassDetailsChecks, TheVisibleStretchIsThePlainFormsToTheBit) {
    std::vector<ElementSet> sets = realSets();
    if (sets.empty()) GTEST_SKIP() << "satellites-2018.tle not found";
    std::vector<Pass> passes =
        findPasses(sets, kStation, PassSearch{kFrom, kFrom + 86400.0}).passes;
    std::size_t cut = 0;
    for (const Pass &p : passes) {
        PassDetails d = passDetails(sets[p.satellite], kStation, p, {});
        TrackedSatellite sat(sets[p.satellite], kStation);
        PlainStretch plain = plainStretch(sat, p);
        EXPECT_EQ(d.visibleFrom, plain.from) << sets[p.satellite].label() << " " << p.aos;
        EXPECT_EQ(d.visibleTo, plain.to) << sets[p.satellite].label() << " " << p.aos;
        cut += plain.from && (*plain.from != p.aos || *plain.to != p.los);
    }
    EXPECT_GT(cut, 100u);  // stretches that end inside their pass, where the halving counts
}

// The bound on the sun's motion in the station's sky, which lets the details and the search
// pass over samples under a bright sky, holds at the equator, at the poles, where only the
// sun's declination moves, and between, through a year.
TEST(PassDetailsChecks, TheSunsElevationChangesNoFasterThanItsBound) {
    std::vector<ElementSet> sets = realSets();
    if (sets.empty()) GTEST_SKIP() << "satellites-2018.tle not found";
    constexpr double kStep = 600.0;  // s
    for (Station station :
         {Station{0.0, 0.0, 0.0}, kStation, Station{-33.9, 18.4, 20.0}, Station{78.2, 15.6, 10.0},
          Station{89.99, 0.0, 0.0}, Station{-89.99, 120.0, 0.0}}) {
        TrackedSatellite sat(sets.front(), station);
        double rate = sunUpRate(sat.record()), fastest = 0.0;
        for (UnixTime t = kFrom; t < kFrom + 365 * 86400.0; t += 86400.0 * 5 + 3 * 3600.0) {
            double before = std::sin(sunElevation(sat.at(t, KEPVEC_GROUP_SHADOW)) * kDegree);
            double after = std::sin(sunElevation(sat.at(t + kStep, KEPVEC_GROUP_SHADOW)) * kDegree);
            fastest = std::max(fastest, std::abs(after - before) / kStep);
        }
        EXPECT_LE(fastest, rate) << station.latitude;
        EXPECT_GT(fastest, 0.5 * rate) << station.latitude;  // and it is near the fastest
    }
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
