// The satellite-frame arithmetic of a linear transponder, worked by hand for AO-7's mode B
// passbands, the --transponder text, and the dial follower's rules on turns and echoes.
#include <gtest/gtest.h>

#include "prediction/look.h"
#include "tracking/transponder.h"

namespace gstation {
namespace {

// AO-7 mode B: uplink 432.125-432.175 MHz, downlink 145.975-145.925 MHz, inverting.
const Transponder kInverting{145.925e6, 145.975e6, 432.125e6, 432.175e6, true};
const Transponder kStraight{145.925e6, 145.975e6, 432.125e6, 432.175e6, false};

TEST(Transponder, TheMatchingPointWorkedByHand) {
    // A downlink point 10 kHz above the low edge.
    const double down = 145.935e6;
    // Inverting: up + down = UP_LOW + DOWN_HIGH = 578.100 MHz, so up = 432.165 MHz.
    EXPECT_DOUBLE_EQ(kInverting.uplinkFor(down), 432.165e6);
    EXPECT_DOUBLE_EQ(kInverting.uplinkFor(down) + down, 432.125e6 + 145.975e6);
    // Non-inverting: up - down = UP_LOW - DOWN_LOW = 286.200 MHz, so up = 432.135 MHz.
    EXPECT_DOUBLE_EQ(kStraight.uplinkFor(down), 432.135e6);
    EXPECT_DOUBLE_EQ(kStraight.uplinkFor(down) - down, 432.125e6 - 145.925e6);
    // And back.
    EXPECT_DOUBLE_EQ(kInverting.downlinkFor(432.165e6), down);
    EXPECT_DOUBLE_EQ(kStraight.downlinkFor(432.135e6), down);
    // The edges meet the other passband's edges: the low downlink edge the high uplink one.
    EXPECT_DOUBLE_EQ(kInverting.uplinkFor(kInverting.downlinkLow), kInverting.uplinkHigh);
    EXPECT_DOUBLE_EQ(kStraight.uplinkFor(kStraight.downlinkLow), kStraight.uplinkLow);
}

TEST(Transponder, TheRadioIsSentThePointShiftedByTheDopplerAndTheOffsetsAfter) {
    LinearOptions options;
    options.downlinkOffset = 120;
    options.uplinkOffset = -350;
    const DialFollower dial(kInverting, options);
    const double rangeRate = -5.0;  // km/s, approaching: the downlink heard higher
    const LinearFrequencies f = dial.frequencies(rangeRate);
    const double factor = 1.0 - rangeRate / kSpeedOfLight;
    EXPECT_NEAR(f.downlink, 145.950e6 * factor + 120, 1e-3);
    EXPECT_NEAR(f.uplink, 432.150e6 / factor - 350, 1e-3);
    EXPECT_GT(f.downlink, 145.950e6 + 2000);  // 5 km/s is about 2.4 kHz on 2 m
    EXPECT_TRUE(f.writeDownlink && f.writeUplink);
}

TEST(Transponder, TheTextGivesBothPassbandsInMegahertz) {
    std::string why;
    const auto t = parseTransponder("145.925-145.975,432.125-432.175,inverting", why);
    ASSERT_TRUE(t) << why;
    EXPECT_DOUBLE_EQ(t->downlinkLow, 145.925e6);
    EXPECT_DOUBLE_EQ(t->uplinkHigh, 432.175e6);
    EXPECT_TRUE(t->inverting);
    const auto plain = parseTransponder("435.8-435.9,145.9-146.0", why);
    ASSERT_TRUE(plain) << why;
    EXPECT_FALSE(plain->inverting);
    for (const char *bad : {"", "145.9", "145.975-145.925,432.125-432.175",
                            "145.925-145.975,432.125-432.175,upside-down", "a-b,c-d",
                            "145.925-145.975,432.125-432.275"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseTransponder(bad, why));
        EXPECT_NE(why.find("--transponder"), std::string::npos) << why;
    }
}

TEST(DialFollower, TurnsEchoesAndTheEdge) {
    LinearOptions options;
    DialFollower dial(kInverting, options);
    const double middle = kInverting.middle();
    // Within the tolerance of the last set: rounding, no turn.
    EXPECT_FALSE(dial.observe(145950010.0, 145950000.0, 0.0));
    // No reading, or no confirmed set: nothing to tell.
    EXPECT_FALSE(dial.observe(std::nullopt, 145950000.0, 0.0));
    EXPECT_FALSE(dial.observe(145951000.0, std::nullopt, 0.0));
    EXPECT_EQ(dial.point(), middle);
    // A reading back at a value set earlier is an echo, not a turn.
    dial.noteSet(145950400.0);
    dial.noteSet(145950500.0);
    EXPECT_FALSE(dial.observe(145950400.0, 145950500.0, 0.0));
    EXPECT_EQ(dial.turns(), 0);
    // A real turn moves the point by it.
    EXPECT_TRUE(dial.observe(145951500.0, 145950500.0, 0.0));
    EXPECT_DOUBLE_EQ(dial.point(), middle + 1000.0);
    EXPECT_EQ(dial.turns(), 1);
    EXPECT_FALSE(dial.outside());
    // Past the edge: held there.
    EXPECT_TRUE(dial.observe(146000000.0, 145951000.0, 0.0));
    EXPECT_DOUBLE_EQ(dial.point(), kInverting.downlinkHigh);
    EXPECT_TRUE(dial.outside());

    options.allowOutside = true;
    DialFollower free(kInverting, options);
    EXPECT_TRUE(free.observe(145990000.0, 145950000.0, 0.0));
    EXPECT_DOUBLE_EQ(free.point(), 145990000.0);
    EXPECT_TRUE(free.outside());
}

TEST(DialFollower, TheUplinkAsTheKnobAndTheRadiosOwnCoupling) {
    LinearOptions options;
    options.knob = Knob::Uplink;
    DialFollower dial(kInverting, options);
    // +1 kHz on the uplink of an inverting transponder: the downlink point 1 kHz lower.
    EXPECT_TRUE(dial.observe(432151000.0, 432150000.0, 0.0));
    EXPECT_DOUBLE_EQ(dial.point(), kInverting.middle() - 1000.0);
    EXPECT_DOUBLE_EQ(kInverting.uplinkFor(dial.point()), 432.151e6);

    options.coupling = Coupling::Radio;
    const LinearFrequencies f = DialFollower(kInverting, options).frequencies(0.0);
    EXPECT_TRUE(f.writeUplink);  // the knob, corrected for the Doppler
    EXPECT_FALSE(f.writeDownlink);
    options.knob = Knob::Downlink;
    const LinearFrequencies g = DialFollower(kInverting, options).frequencies(0.0);
    EXPECT_TRUE(g.writeDownlink);
    EXPECT_FALSE(g.writeUplink);
}

}  // namespace
}  // namespace gstation
