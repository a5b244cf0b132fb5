// The devices' settings from elsewhere than their texts are checked, and the modes' names.
#include <gtest/gtest.h>

#include "devices/device_config.h"

namespace gstation {
namespace {

TEST(DeviceConfig, SettingsFromElsewhereAreChecked) {
    std::string why;
    RotatorConfig rotator;
    rotator.ad.elevationZeroCount = 200;
    rotator.ad.elevationNinetyCount = 100;  // a reversed calibration the library cannot drive
    EXPECT_FALSE(validateRotatorConfig(rotator, why));
    EXPECT_NE(why.find("calibration"), std::string::npos) << why;
    RigConfig rig;
    rig.baudIndex = 9;
    EXPECT_FALSE(validateRigConfig(rig, why));
    EXPECT_NE(why.find("speed"), std::string::npos) << why;
    // openRotator and openTransceiver refuse them too.
    EXPECT_EQ(openRotator(rotator, why), nullptr);
    EXPECT_EQ(openTransceiver(rig, why), nullptr);
}

TEST(Modes, NamesRoundTrip) {
    for (Mode mode : {Mode::Usb, Mode::Lsb, Mode::Cw, Mode::Fm, Mode::WideFm, Mode::Am}) {
        EXPECT_EQ(parseMode(modeName(mode)), mode);
    }
    EXPECT_EQ(parseMode("usb"), Mode::Usb);
    EXPECT_EQ(parseMode("wfm"), Mode::WideFm);
    EXPECT_FALSE(parseMode("PKTUSB"));
    EXPECT_FALSE(parseMode(""));
}

}  // namespace
}  // namespace gstation
