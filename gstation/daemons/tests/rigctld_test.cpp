// The rigctld commands over a transceiver the test controls: what each command asks of the
// transceiver, what it answers, and that calls from many connections never overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "daemons/rigctld_daemon.h"
#include "daemons/tests/daemon_fixtures.h"

namespace gstation::daemons {
namespace {

using namespace std::chrono_literals;
using testing::LineClient;
using testing::RunningDaemon;

class FakeTransceiver final : public Transceiver {
  public:
    std::atomic<bool> silent{false};
    std::atomic<bool> canSplit{true};
    std::atomic<int> overlaps{0};

    // What the radio is tuned to, as a knob on its front would set it.
    void tune(Vfo vfo, double hz) {
        const std::lock_guard lock(mutex_);
        tuned_[vfo] = hz;
    }
    std::optional<double> tunedOn(Vfo vfo) const {
        const std::lock_guard lock(mutex_);
        const auto at = tuned_.find(vfo);
        return at == tuned_.end() ? std::nullopt : std::optional(at->second);
    }

    std::string_view family() const override { return "fake"; }
    DeviceResult setFrequency(Vfo vfo, double hz) override {
        const Call call(*this);
        if (silent) return DeviceResult::notAnswering();
        tune(vfo, hz);
        return {};
    }
    std::optional<double> frequency(Vfo vfo) override {
        const Call call(*this);
        if (silent) return std::nullopt;
        return tunedOn(vfo);
    }
    DeviceResult setMode(Vfo, Mode m) override {
        const Call call(*this);
        mode_ = m;
        return {};
    }
    std::optional<Mode> mode(Vfo) const override { return mode_; }
    DeviceResult selectVfo(Vfo vfo) override {
        const Call call(*this);
        selected_ = vfo;
        return {};
    }
    std::optional<Vfo> selectedVfo() const override { return selected_; }
    DeviceResult setSplit(bool on) override {
        const Call call(*this);
        if (!canSplit) return DeviceResult::notAvailable();
        split_ = on;
        return {};
    }
    std::optional<bool> split() const override { return split_; }

  private:
    // Counts a call that starts while another runs; each call takes a moment.
    struct Call {
        explicit Call(FakeTransceiver &t) : t_(t) {
            if (t_.inside_.fetch_add(1) != 0) ++t_.overlaps;
            std::this_thread::sleep_for(200us);
        }
        ~Call() { --t_.inside_; }
        FakeTransceiver &t_;
    };
    std::atomic<int> inside_{0};
    mutable std::mutex mutex_;
    std::map<Vfo, double> tuned_;
    std::optional<Mode> mode_;
    std::optional<Vfo> selected_;
    std::optional<bool> split_;
};

class RigctldTest : public ::testing::Test {
  protected:
    FakeTransceiver radio;
    RigService rig{radio};
    RunningDaemon daemon{
        rigctldCommands(),
        [this](const hamlib::CommandEntry &s, const hamlib::Request &r) { return rig.run(s, r); },
        true};
    using Lines = std::vector<std::string>;
};

TEST_F(RigctldTest, FrequenciesGoToTheSelectedVfoAndTheSplitOneToTheUplink) {
    LineClient c(daemon.port());
    EXPECT_EQ(c.ask("F 145800000.000000"), Lines{"RPRT 0"});
    EXPECT_EQ(c.ask("V VFOB"), Lines{"RPRT 0"});
    EXPECT_EQ(c.ask("F 435100000"), Lines{"RPRT 0"});
    EXPECT_EQ(c.ask("v"), Lines{"VFOB"});
    EXPECT_EQ(c.ask("V Main"), Lines{"RPRT 0"});  // Hamlib's other name of VFO A
    EXPECT_EQ(c.ask("f"), Lines{"145800000"});
    EXPECT_EQ(c.ask("I 435200000"), Lines{"RPRT 0"});
    EXPECT_EQ(c.ask("+i", 4), (Lines{"get_split_freq:", "TX Frequency: 435200000", "RPRT 0"}));
    EXPECT_EQ(radio.tunedOn(Vfo::Downlink), 145800000);
    EXPECT_EQ(radio.tunedOn(Vfo::Uplink), 435200000);
}

TEST_F(RigctldTest, GetsAnswerTheTransceiverAndNeverACachedValue) {
    LineClient c(daemon.port());
    EXPECT_EQ(c.ask("f"), Lines{"RPRT -5"}) << "nothing tuned: the fake reports nothing";
    EXPECT_EQ(c.ask("F 7100000"), Lines{"RPRT 0"});
    radio.tune(Vfo::Downlink, 7074000);  // turned by hand on the radio
    EXPECT_EQ(c.ask("f"), Lines{"7074000"});
    radio.silent = true;
    EXPECT_EQ(c.ask("f"), Lines{"RPRT -5"});
    EXPECT_EQ(c.ask("F 7100000"), Lines{"RPRT -5"});
    EXPECT_EQ(c.ask(";f"), Lines{"get_freq:;RPRT -5"});
}

TEST_F(RigctldTest, SettingsLibrigCannotReadAnswerWhatWasSet) {
    LineClient c(daemon.port());
    EXPECT_EQ(c.ask("m", 2), (Lines{"NONE", "0"}));
    EXPECT_EQ(c.ask("v"), Lines{"RPRT -11"});
    EXPECT_EQ(c.ask("s"), Lines{"RPRT -11"});
    EXPECT_EQ(c.ask("M usb 2400"), Lines{"RPRT 0"});
    EXPECT_EQ(c.ask("+m", 4), (Lines{"get_mode:", "Mode: USB", "Passband: 0", "RPRT 0"}));
    EXPECT_EQ(c.ask("S 1 VFOB"), Lines{"RPRT 0"});
    EXPECT_EQ(c.ask("s", 2), (Lines{"1", "VFOB"}));
    EXPECT_EQ(c.ask("\\get_lock_mode", 2), (Lines{"0", "RPRT 0"}));
    EXPECT_EQ(c.ask("+\\get_lock_mode", 3), (Lines{"get_lock_mode:", "Locked: 0", "RPRT 0"}));
    EXPECT_EQ(c.ask("\\chk_vfo"), Lines{"0"});
    EXPECT_EQ(c.ask("+\\chk_vfo"), Lines{"ChkVFO: 0"});
}

TEST_F(RigctldTest, RefusesWhatTheFamilyOrTheProtocolCannotCarry) {
    radio.canSplit = false;
    LineClient c(daemon.port());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"S 1 VFOB", "RPRT -11"},  // the family has no split
        {"S 1 VFOA", "RPRT -1"},   // split cannot transmit on the downlink VFO
        {"S 2 VFOB", "RPRT -1"},       {"V VFOC", "RPRT -1"}, {"M PKTUSB 0", "RPRT -1"},
        {"F -5", "RPRT -1"},           {"F 1e12", "RPRT -1"}, {"F nan", "RPRT -1"},
        {"F 99999", "RPRT -1"},         // below the published range
        {"F 2147483648", "RPRT -1"},    // above it
        {"L RFPOWER 0.5", "RPRT -11"},  // not served
        {"T 1", "RPRT -11"},
    };
    for (const auto &[command, answer] : cases) {
        EXPECT_EQ(c.ask(command), Lines{answer}) << command;
    }
    EXPECT_FALSE(radio.tunedOn(Vfo::Downlink));
    EXPECT_FALSE(radio.tunedOn(Vfo::Uplink));
}

// As Hamlib's rigctld: the key=value lines and "done" only for a client that sent \chk_vfo.
TEST_F(RigctldTest, DumpStateHasItsKeyLinesOnlyAfterChkVfo) {
    LineClient c(daemon.port());
    std::vector<std::string> old = c.ask("\\dump_state", 22);
    ASSERT_EQ(old.size(), 22u);
    EXPECT_EQ(old.back(), "0x0");
    EXPECT_EQ(c.ask("+\\get_info", 3).front(), "get_info:") << "nothing more came";
    EXPECT_EQ(c.ask("\\chk_vfo"), Lines{"0"});
    const std::vector<std::string> full = c.ask("\\dump_state", rigctldDumpState().size());
    EXPECT_EQ(full, rigctldDumpState());
    EXPECT_EQ(full.back(), "done");
}

TEST_F(RigctldTest, DumpStateEndsWithDoneAndNoLineIsTooLongForHamlibsClients) {
    const std::vector<std::string> lines = rigctldDumpState();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "1");
    EXPECT_EQ(lines.back(), "done");
    for (const std::string &line : lines)
        EXPECT_LT(line.size(), 64u) << line;
}

TEST_F(RigctldTest, CallsFromManyConnectionsNeverOverlapOnTheTransceiver) {
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        clients.emplace_back([this, t] {
            LineClient c(daemon.port());
            for (int i = 0; i < 15; ++i) {
                c.ask(t == 0 ? "F " + std::to_string(14000000 + i) : "f");
            }
        });
    }
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(radio.overlaps.load(), 0);
    EXPECT_EQ(radio.tunedOn(Vfo::Downlink), 14000014);
}

}  // namespace
}  // namespace gstation::daemons
