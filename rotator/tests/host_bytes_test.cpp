// Every export leaves alone every byte it does not own: the host areas, the inputs, and
// (for a record that ends early) everything past the bytes it serves.
#include <cstring>
#include <memory>

#include "station_fixture.h"

extern "C" size_t rotator_c_record_sizes[3];
extern "C" size_t rotator_c_port_access_size;

namespace rotator::testing {
namespace {

struct ByteRange {
    size_t first, size;
};

template <typename Record>
std::vector<uint8_t> Bytes(const Record &record) {
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Bytes outside `written` must be as they were.
void ExpectOnlyWritten(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
                       const std::vector<ByteRange> &written, const char *name) {
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        bool owned = false;
        for (const ByteRange &range : written) {
            owned = owned || (i >= range.first && i < range.first + range.size);
        }
        if (!owned) {
            EXPECT_EQ(before[i], after[i]) << name << " changed byte " << i;
        }
    }
}

class HostBytesTest : public StationTest {};

TEST_F(HostBytesTest, RecordsHaveTheirSizesInCAndCxx) {
    EXPECT_EQ(sizeof(RotatorControl), 110u);
    EXPECT_EQ(sizeof(RotatorData), 104u);
    EXPECT_EQ(sizeof(AzElCommand), 18u);
    EXPECT_EQ(rotator_c_record_sizes[0], 110u);
    EXPECT_EQ(rotator_c_record_sizes[1], 104u);
    EXPECT_EQ(rotator_c_record_sizes[2], 18u);
    EXPECT_EQ(rotator_c_port_access_size, sizeof(RotatorPortAccess));
}

// A 54-byte record serves the read-out and tracking exports: nothing past byte 53 is read
// or written (the heap block ends there, so the sanitizer build catches any access).
TEST_F(HostBytesTest, ReadoutAndTrackingServeA54ByteRecord) {
    RotatorControl full = Control();
    full.AzTarget = 0;
    full.ElTarget = 45;
    struct Export {
        const char *name;
        int16_t (*call)(RotatorControl *);
        std::vector<ByteRange> written;
    };
    const Export exports[] = {
        {"REQUESTAZIMUTHAD", REQUESTAZIMUTHAD, {{34, 8}, {50, 2}}},
        {"REQUESTELEVATIONAD", REQUESTELEVATIONAD, {{42, 8}, {52, 2}}},
        {"CHECKTRACK", CHECKTRACK, {{12, 2}, {30, 4}, {34, 16}, {50, 4}}},
        {"STOPROTATORS", STOPROTATORS, {{12, 2}}},
    };
    for (const Export &e : exports) {
        sim::RotatorStation::Options options;
        options.azimuth.count = 120;
        options.elevation.count = 100;
        Install(options);
        auto block = std::make_unique<uint8_t[]>(54);
        std::memcpy(block.get(), &full, 54);
        const std::vector<uint8_t> before(block.get(), block.get() + 54);
        e.call(reinterpret_cast<RotatorControl *>(block.get()));
        const std::vector<uint8_t> after(block.get(), block.get() + 54);
        ExpectOnlyWritten(before, after, e.written, e.name);
    }
}

TEST_F(HostBytesTest, CheckFreqTouchesOnlyTheTuningBlock) {
    sim::RotatorStation &station = Install();
    RotatorControl control;
    std::memset(&control, 0xA5, sizeof control);
    control.DataPort = kDataPort;
    control.Tune1Current = 10;
    control.Tune1Target = 12;
    control.Tune1Step = 1;
    control.Tune1PulseLength = 1;
    control.Tune2Current = 3;
    control.Tune2Target = 1;
    control.Tune2Step = 1;
    control.Tune2PulseLength = 1;
    const std::vector<uint8_t> before = Bytes(control);
    CHECKFREQ(&control);
    ExpectOnlyWritten(before, Bytes(control), {{54, 8}, {82, 8}}, "CHECKFREQ");
    EXPECT_EQ(Value(control.Tune1Current), 12);
    EXPECT_EQ(Value(control.Tune2Current), 1);
    EXPECT_TRUE(station.WritesTo(control.ControlPort).empty());
}

TEST_F(HostBytesTest, GainReadoutsKeepTheHostAreas) {
    Install();
    RotatorData data;
    std::memset(&data, 0x5A, sizeof data);
    data.ControlPort = kControlPort;
    data.DataPort = kDataPort;
    data.AzDivisor = data.ElDivisor = 3;
    const std::vector<uint8_t> before = Bytes(data);
    GETAZIMUTHDATA(&data);
    ExpectOnlyWritten(before, Bytes(data), {{50, 2}, {60, 8}}, "GETAZIMUTHDATA");
    const std::vector<uint8_t> middle = Bytes(data);
    GETELEVATIONDATA(&data);
    ExpectOnlyWritten(middle, Bytes(data), {{48, 2}, {52, 8}}, "GETELEVATIONDATA");
}

TEST_F(HostBytesTest, ExternalExportsWriteOnlyTheAngles) {
    struct Export {
        const char *name;
        int16_t (*call)(AzElCommand *);
        std::vector<ByteRange> written;
    };
    const Export exports[] = {{"SETFODTRACKAZEL", SETFODTRACKAZEL, {{2, 16}}},
                              {"SETIF100AZEL", SETIF100AZEL, {{2, 16}}},
                              {"ENABLEIF100", ENABLEIF100, {}},
                              {"DISABLEIF100", DISABLEIF100, {}}};
    for (const Export &e : exports) {
        Install();
        AzElCommand command{0x278, 123.25, 45.5};
        const std::vector<uint8_t> before = Bytes(command);
        e.call(&command);
        ExpectOnlyWritten(before, Bytes(command), e.written, e.name);
    }
}

}  // namespace
}  // namespace rotator::testing
