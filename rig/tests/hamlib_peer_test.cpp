// Against a real peer: Hamlib's transceiver emulator rigctlcom, forwarding to Hamlib's dummy rig
// behind rigctld on a loopback port. The library drives rigctlcom through a pair of joined
// pseudo-terminals (socat), as family 4, RigModel 4; rigctl checks and changes the dummy rig.
//
// What this peer does, as seen here (besides what peer_chain.h says of the chain): the first
// "IF;" takes about 80 ms, later ones about 5 ms; LT, SC and LK are answered "?;", FN is
// ignored, MD is not applied.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "peer_chain.h"
#include "pty_record.h"
#include "rig.h"

namespace {

using namespace std::chrono_literals;
using test_support::eventually;

class HamlibPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = hamlib_peer::missingTools();
        if (!missing.empty()) GTEST_SKIP() << missing;
        const std::string failed = chain_.start("rig-peer");
        ASSERT_EQ(failed, "");

        rigtest::RouteCom9(chain_.hostSide());
        rig = rigtest::Com9Record(7, 4);
        rig.RigModel = 4;
        ASSERT_EQ(INITRIGCONTROL(&rig), 0);
        // The first status query, the peer's slowest, goes here too. After every miss, and
        // once more after the first answers, the line is given time to deliver what is still
        // on its way; the next command's flush then drops it, so no late answer to these
        // queries is taken for a test's.
        ASSERT_TRUE(eventually(
            [&] {
                const bool answered = SETVFO(&rig, 0, 1) == 0 && GETFREQUENCY(&rig, 0, -1) == 0;
                std::this_thread::sleep_for(hamlib_peer::kLateAnswers);
                return answered;
            },
            10000ms))
            << chain_.forwarderErrors();
    }

    void TearDown() override {
        if (rig.PortOpen != 0) STOPRIGCONTROL(&rig);
        chain_.stop();
    }

    std::string Rigctl(const std::vector<std::string> &command) { return chain_.rigctl(command); }

    hamlib_peer::RigChain chain_;
    RigControl rig{};
};

TEST_F(HamlibPeer, FrequenciesSetThroughTheLibraryReachTheDummyRig) {
    EXPECT_EQ(SETFREQUENCY(&rig, 14.25, 0, 1), 0);
    EXPECT_EQ(Rigctl({"f", "VFOA"}), "14250000");
    EXPECT_EQ(SETFREQUENCY(&rig, 7.1, 1, 1), 0);
    EXPECT_EQ(Rigctl({"f", "VFOB"}), "7100000");
    EXPECT_EQ(Rigctl({"f", "VFOA"}), "14250000");
}

TEST_F(HamlibPeer, FrequenciesSetOnTheDummyRigAreReadBack) {
    ASSERT_EQ(Rigctl({"F", "VFOA", "21300000"}), "");
    ASSERT_EQ(Rigctl({"F", "VFOB", "3550000"}), "");
    EXPECT_EQ(GETFREQUENCY(&rig, 0, 1), 0);
    EXPECT_DOUBLE_EQ(rig.Frequency, 21.3);
    EXPECT_EQ(GETFREQUENCY(&rig, 1, -1), 0);
    EXPECT_DOUBLE_EQ(rig.Frequency, 3.55);
}

TEST_F(HamlibPeer, CommandsThePeerRefusesLeaveNothingBehind) {
    // LK, SC and LT are answered "?;"; the flush before the next command drops the answers.
    EXPECT_EQ(LOCKDIAL(&rig, 1), 0);
    EXPECT_EQ(SETVFOMODE(&rig, 0), 0);
    ASSERT_EQ(Rigctl({"F", "VFOA", "28400000"}), "");
    EXPECT_EQ(GETFREQUENCY(&rig, 0, -1), 0);
    EXPECT_DOUBLE_EQ(rig.Frequency, 28.4);
}

}  // namespace
