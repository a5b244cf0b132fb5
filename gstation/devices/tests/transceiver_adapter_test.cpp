// The transceiver adapter against both families' emulators on a pseudo-terminal: both VFOs
// set and read, modes and split where the family has them, and a transceiver that falls
// silent and comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "devices/simulated_station.h"
#include "station/device_texts.h"

namespace gstation {
namespace {

struct RigBench {
    explicit RigBench(const char *option) : clock(1516500000.0, 1.0) {
        std::string why;
        const auto config = parseRigOption(option, why);
        if (!config) {
            ADD_FAILURE() << why;
            return;
        }
        station = SimulatedStation::create(clock, std::nullopt, *config, why);
        if (!station) {
            ADD_FAILURE() << why;
            return;
        }
        rig = openTransceiver(*station->rigConfig(), why);
        if (!rig) ADD_FAILURE() << why;
    }
    ~RigBench() {
        rig.reset();
        station.reset();
    }
    SimulatedClock clock;
    std::unique_ptr<SimulatedStation> station;
    std::unique_ptr<Transceiver> rig;
};

struct FamilyCase {
    const char *option;
    const char *family;
    double downlinkHz, uplinkHz;
};

const FamilyCase kFamilies[] = {
    {"COM1,family=framed", "framed", 145912345, 435087651},
    {"COM3,family=framed,address=0x7a", "framed", 1296100001, 2147483647},
    {"COM1,family=framed,address=4", "framed", 29451234, 28101010},  // four-byte form
    {"COM2,family=ascii", "ascii", 145912345, 435087651},
    {"COM12,family=ascii,model=1", "ascii", 7074000, 14074001},
    {"COM1,family=ascii,model=4", "ascii", 437800000, 145900000},
};

TEST(TransceiverAdapter, SetsAndReadsBothVfos) {
    for (const FamilyCase &c : kFamilies) {
        SCOPED_TRACE(c.option);
        RigBench bench(c.option);
        ASSERT_TRUE(bench.rig);
        EXPECT_EQ(bench.rig->family(), c.family);
        ASSERT_TRUE(bench.rig->setFrequency(Vfo::Downlink, c.downlinkHz));
        ASSERT_TRUE(bench.rig->setFrequency(Vfo::Uplink, c.uplinkHz));
        // What the emulator holds on VFO A and B, and what the adapter reads from it.
        EXPECT_EQ(bench.station->transceiverFrequency(Vfo::Downlink), c.downlinkHz);
        EXPECT_EQ(bench.station->transceiverFrequency(Vfo::Uplink), c.uplinkHz);
        EXPECT_EQ(bench.rig->frequency(Vfo::Downlink), c.downlinkHz);
        EXPECT_EQ(bench.rig->frequency(Vfo::Uplink), c.uplinkHz);
    }
}

TEST(TransceiverAdapter, FrequenciesLibrigCannotCarryAreRefused) {
    RigBench bench("COM1,family=ascii");
    ASSERT_TRUE(bench.rig);
    for (double hz : {0.0, -1.0, 2147483648.0, std::nan("")}) {
        EXPECT_FALSE(bench.rig->setFrequency(Vfo::Downlink, hz)) << hz;
    }
    EXPECT_EQ(bench.station->transceiverFrequency(Vfo::Downlink), 14250000);  // untouched
}

TEST(TransceiverAdapter, ModeVfoAndSplitWhereTheFamilyHasThem) {
    {
        RigBench bench("COM1,family=framed");
        ASSERT_TRUE(bench.rig);
        ASSERT_TRUE(bench.rig->setMode(Vfo::Uplink, Mode::Fm));
        EXPECT_EQ(bench.rig->mode(Vfo::Uplink), Mode::Fm);
        EXPECT_FALSE(bench.rig->mode(Vfo::Downlink));
        ASSERT_TRUE(bench.rig->selectVfo(Vfo::Uplink));
        EXPECT_EQ(bench.rig->selectedVfo(), Vfo::Uplink);
        ASSERT_TRUE(bench.rig->setSplit(true));
        EXPECT_EQ(bench.rig->split(), true);
        ASSERT_TRUE(bench.rig->setSplit(false));
        EXPECT_EQ(bench.rig->split(), false);
    }
    {
        RigBench bench("COM1,family=ascii");
        ASSERT_TRUE(bench.rig);
        ASSERT_TRUE(bench.rig->setMode(Vfo::Downlink, Mode::Usb));
        ASSERT_TRUE(bench.rig->selectVfo(Vfo::Uplink));
        EXPECT_EQ(bench.rig->setSplit(true).status, DeviceResult::Status::NotAvailable);
        EXPECT_FALSE(bench.rig->split());
    }
}

// A silent transceiver gives NotAnswering within librig's read bound, and the next command
// after it answers again succeeds.
TEST(TransceiverAdapter, SilenceFailsWithinABoundAndRecovers) {
    for (const char *option : {"COM1,family=framed", "COM1,family=ascii"}) {
        SCOPED_TRACE(option);
        RigBench bench(option);
        ASSERT_TRUE(bench.rig);
        bench.station->setTransceiverSilent(true);
        const auto before = std::chrono::steady_clock::now();
        const DeviceResult set = bench.rig->setFrequency(Vfo::Downlink, 145800000);
        EXPECT_EQ(set.status, DeviceResult::Status::NotAnswering) << set.message;
        EXPECT_FALSE(bench.rig->frequency(Vfo::Uplink));
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
        bench.station->setTransceiverSilent(false);
        ASSERT_TRUE(bench.rig->setFrequency(Vfo::Downlink, 145800123));
        EXPECT_EQ(bench.rig->frequency(Vfo::Downlink), 145800123);
    }
}

// An ASCII transceiver that is busy ("?;" to everything) or only echoes has not said where it
// is: every set fails as a transceiver not answering, the emulator keeps what it held, and
// once it takes commands again they succeed.
TEST(TransceiverAdapter, ABusyOrEchoingTransceiverFailsEverySet) {
    using Answering = SimulatedStation::Answering;
    for (Answering answering : {Answering::Busy, Answering::Echo}) {
        SCOPED_TRACE(answering == Answering::Busy ? "busy" : "echo");
        RigBench bench("COM1,family=ascii");
        ASSERT_TRUE(bench.rig);
        ASSERT_TRUE(bench.rig->setFrequency(Vfo::Downlink, 145800000));
        bench.station->setTransceiverAnswering(answering);
        const DeviceResult set = bench.rig->setFrequency(Vfo::Downlink, 145812345);
        EXPECT_EQ(set.status, DeviceResult::Status::NotAnswering) << set.message;
        EXPECT_EQ(bench.rig->setMode(Vfo::Downlink, Mode::Fm).status,
                  DeviceResult::Status::NotAnswering);
        EXPECT_FALSE(bench.rig->mode(Vfo::Downlink));
        EXPECT_EQ(bench.rig->selectVfo(Vfo::Uplink).status, DeviceResult::Status::NotAnswering);
        EXPECT_FALSE(bench.rig->selectedVfo());
        EXPECT_FALSE(bench.rig->frequency(Vfo::Downlink));
        EXPECT_EQ(bench.station->transceiverFrequency(Vfo::Downlink), 145800000);
        bench.station->setTransceiverAnswering(Answering::Normally);
        ASSERT_TRUE(bench.rig->setFrequency(Vfo::Downlink, 145812345));
        EXPECT_EQ(bench.station->transceiverFrequency(Vfo::Downlink), 145812345);
    }
}

TEST(TransceiverAdapter, APortThatCannotBeOpenedIsNamed) {
    RigConfig config;
    config.comNumber = 7;
    config.devicePath = "/nonexistent/ttyX";
    std::string why;
    EXPECT_EQ(openTransceiver(config, why), nullptr);
    EXPECT_EQ(why.rfind("/nonexistent/ttyX: no such port", 0), 0u) << why;
}

}  // namespace
}  // namespace gstation
