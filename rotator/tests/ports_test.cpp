// BIOS port tables and the port-access hook itself.
#include "station_fixture.h"

namespace rotator::testing {
namespace {

using ::testing::ElementsAreArray;

class PortsTest : public StationTest {};

TEST_F(PortsTest, SerialAndParallelAddressesComeFromTheBiosTables) {
    sim::RotatorStation &station = Install();
    const uint16_t serial[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    const uint16_t parallel[] = {0x378, 0x278, 0x3BC, 0x0001};
    for (uint16_t i = 0; i < 4; ++i) {
        station.SetBiosWord(static_cast<uint16_t>(2 * i), serial[i]);
        station.SetBiosWord(static_cast<uint16_t>(8 + 2 * i), parallel[i]);
    }
    for (int16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(COMPORTADDRESS(i), serial[i]) << "COM" << i + 1;
        EXPECT_EQ(LPTPORTADDRESS(i), parallel[i]) << "LPT" << i + 1;
    }
    std::vector<uint16_t> offsets;
    for (const Event &event : station.Log()) {
        EXPECT_EQ(event.kind, Event::Kind::Bios);
        offsets.push_back(event.port);
    }
    EXPECT_THAT(offsets, ElementsAreArray({0, 8, 2, 10, 4, 12, 6, 14}));
}

TEST_F(PortsTest, APortThatIsNotInstalledReadsZero) {
    sim::RotatorStation &station = Install();
    station.SetBiosWord(8, 0x378);  // a single parallel port
    EXPECT_EQ(LPTPORTADDRESS(0), 0x378);
    EXPECT_EQ(LPTPORTADDRESS(1), 0);
    EXPECT_EQ(COMPORTADDRESS(0), 0);
}

TEST_F(PortsTest, AnIndexOutsideTheTableReadsZeroWithoutTouchingTheBios) {
    sim::RotatorStation &station = Install();
    for (uint16_t offset = 0; offset < 32; offset += 2)
        station.SetBiosWord(offset, 0x1234);
    const int16_t outside[] = {-1, 4, 100, INT16_MIN, INT16_MAX};
    for (const int16_t index : outside) {
        EXPECT_EQ(LPTPORTADDRESS(index), 0) << index;
        EXPECT_EQ(COMPORTADDRESS(index), 0) << index;
    }
    EXPECT_TRUE(station.Log().empty());
}

TEST(PortAccess, MissingFunctionsAnswerAsAnEmptyBus) {
    RotatorPortAccess access{};
    ASSERT_EQ(ROTATORSETPORTACCESS(&access), 0);
    RotatorControl control{};
    control.AzMaxCount = 255;
    REQUESTAZIMUTHAD(&control);
    EXPECT_EQ(Value(control.AzCount), 0xFF);
    EXPECT_EQ(LPTPORTADDRESS(0), 0);
    EXPECT_EQ(ROTATORSETPORTACCESS(nullptr), 0);
}

TEST(PortAccess, TheHookIsCopiedAndReplaced) {
    struct Answer {
        uint8_t byte;
    } first{0x11}, second{0x22};
    RotatorPortAccess access{};
    access.context = &first;
    access.readPort = [](void *context, uint16_t) { return static_cast<Answer *>(context)->byte; };
    ROTATORSETPORTACCESS(&access);
    access.context = &second;  // changing the host's copy afterwards changes nothing
    RotatorControl control{};
    control.AzMaxCount = 255;
    REQUESTAZIMUTHAD(&control);
    EXPECT_EQ(Value(control.AzCount), 0x11);
    ROTATORSETPORTACCESS(&access);
    REQUESTAZIMUTHAD(&control);
    EXPECT_EQ(Value(control.AzCount), 0x22);
    ROTATORSETPORTACCESS(nullptr);
}

TEST(Exports, WepReturnsOne) {
    EXPECT_EQ(WEP(0), 1);
}

}  // namespace
}  // namespace rotator::testing
