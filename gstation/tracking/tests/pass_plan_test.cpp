// Pass planning: which rule each rotator gets for passes that do and do not cross its end
// stop, and that the targets then stay inside the limits without a swing mid-pass.
#include <gtest/gtest.h>

#include <cmath>

#include "tracking/pass_plan.h"

namespace gstation {
namespace {

// A straight sweep of azimuth from `from` to `to` (the short way round), the elevation
// rising to `top` in the middle.
std::vector<SkyPoint> sweep(double from, double to, double top = 60.0, int points = 61) {
    std::vector<SkyPoint> track;
    double span = std::remainder(to - from, 360.0);
    for (int i = 0; i < points; ++i) {
        double f = static_cast<double>(i) / (points - 1);
        track.push_back({1000.0 + 10.0 * i, foldAzimuth(from + span * f),
                         top * std::sin(3.14159265358979 * f)});
    }
    return track;
}

constexpr RotatorLimits kPlain{0, 360, 0, 90};
constexpr RotatorLimits kOverlapNorth{0, 450, 0, 90};
constexpr RotatorLimits kRotor{0, 360, 0, 180};
constexpr RotatorLimits kAd{180, 540, 0, 90};         // stops at south
constexpr RotatorLimits kAdOverlap{180, 630, 0, 90};  // 90 deg past south
constexpr RotatorLimits kParallel{180, 539, 0, 180};  // FODTRACK

struct PlanCase {
    const char *what;
    RotatorLimits limits;
    double from, to;
    PlanRule rule;
    double startAzimuth, endAzimuth;
};

class Plans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plans, ChoosesTheRuleAndFliesThePassInsideTheLimits) {
    const PlanCase &c = GetParam();
    std::vector<SkyPoint> track = sweep(c.from, c.to);
    PassPlan plan = planPass(track, c.limits);
    EXPECT_EQ(plan.rule, c.rule) << plan.explanation;
    EXPECT_NEAR(plan.start.azimuth, c.startAzimuth, 1e-6);
    EXPECT_NEAR(plan.end.azimuth, c.endAzimuth, 1e-6);
    EXPECT_EQ(plan.explanation.rfind(std::string(planRuleName(c.rule)) + ":", 0), 0u)
        << plan.explanation;

    PointingFrame frame(plan, c.limits);
    int jumps = 0;
    std::optional<Pointing> before;
    for (const SkyPoint &p : track) {
        Pointing target = frame.target(p.azimuth, p.elevation);
        EXPECT_TRUE(c.limits.contains(target)) << target.azimuth << " " << target.elevation;
        // Wherever the antenna goes, it points at the satellite.
        EXPECT_NEAR(angleBetween(target, {p.azimuth, p.elevation}), 0.0, 1e-6);
        if (before && std::abs(target.azimuth - before->azimuth) > 90.0) ++jumps;
        before = target;
    }
    EXPECT_EQ(jumps, c.rule == PlanRule::Swing ? 1 : 0);
    EXPECT_EQ(plan.swingTime.has_value(), c.rule == PlanRule::Swing);
}

INSTANTIATE_TEST_SUITE_P(
    Rotators, Plans,
    ::testing::Values(
        PlanCase{"east side", kPlain, 100, 200, PlanRule::Direct, 100, 200},
        PlanCase{"west, anticlockwise", kPlain, 300, 200, PlanRule::Direct, 300, 200},
        PlanCase{"north, plain", kPlain, 330, 30, PlanRule::Swing, 330, 30},
        PlanCase{"north, anticlockwise", kPlain, 30, 330, PlanRule::Swing, 30, 330},
        PlanCase{"north, overlap", kOverlapNorth, 330, 30, PlanRule::Overlap, 330, 390},
        PlanCase{"north, overlap not needed", kOverlapNorth, 10, 80, PlanRule::Direct, 10, 80},
        PlanCase{"north, rotor", kRotor, 330, 30, PlanRule::Flipped, 150, 210},
        PlanCase{"east, rotor", kRotor, 100, 200, PlanRule::Direct, 100, 200},
        PlanCase{"north, south-stop A/D", kAd, 330, 30, PlanRule::Direct, 330, 390},
        PlanCase{"east, south-stop A/D", kAd, 20, 100, PlanRule::Direct, 380, 460},
        PlanCase{"south, A/D", kAd, 150, 210, PlanRule::Swing, 510, 210},
        PlanCase{"south, A/D with overlap", kAdOverlap, 150, 210, PlanRule::Overlap, 510, 570},
        PlanCase{"south, FODTRACK", kParallel, 150, 210, PlanRule::Flipped, 330, 390}),
    [](const auto &param) {
        std::string name = param.param.what;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Plans, FlippedPassesPointOverTheTop) {
    PassPlan plan = planPass(sweep(330, 30, 40), kRotor);
    ASSERT_EQ(plan.rule, PlanRule::Flipped);
    PointingFrame frame(plan, kRotor);
    Pointing t = frame.target(350.0, 30.0);
    EXPECT_NEAR(t.azimuth, 170.0, 1e-9);
    EXPECT_NEAR(t.elevation, 150.0, 1e-9);
    EXPECT_NE(plan.explanation.find("180 - el"), std::string::npos) << plan.explanation;
}

TEST(Plans, SwingIsReportedWithItsTime) {
    std::vector<SkyPoint> track = sweep(330, 30);
    PassPlan plan = planPass(track, kPlain);
    ASSERT_TRUE(plan.swingTime.has_value());
    EXPECT_NEAR(*plan.swingTime, track[30].time, 10.0);  // mid-sweep: the crossing of north
    EXPECT_NE(plan.explanation.find("north"), std::string::npos) << plan.explanation;
}

TEST(Plans, TargetsOutsideANarrowRangeAreHeldAtTheLimit) {
    RotatorLimits narrow{20, 340, 5, 85};
    PassPlan plan = planPass(sweep(350, 10, 89), narrow);
    PointingFrame frame(plan, narrow);
    for (const SkyPoint &p : sweep(350, 10, 89)) {
        EXPECT_TRUE(narrow.contains(frame.target(p.azimuth, p.elevation)));
    }
}

TEST(Plans, AngleBetweenDirections) {
    EXPECT_NEAR(angleBetween({10, 20}, {10, 20}), 0.0, 1e-9);
    EXPECT_NEAR(angleBetween({0, 0}, {90, 0}), 90.0, 1e-9);
    EXPECT_NEAR(angleBetween({0, 90}, {123, 90}), 0.0, 1e-6);  // the zenith has no azimuth
    EXPECT_NEAR(angleBetween({0, 0}, {0, 30}), 30.0, 1e-9);
    EXPECT_NEAR(angleBetween({200, 140}, {20, 40}), 0.0, 1e-9);  // flipped: the same direction
}

}  // namespace
}  // namespace gstation
