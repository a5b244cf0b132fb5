// A simulated station installed behind the library's port-access hook for one test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "rotator.h"
#include "station.h"

namespace rotator::testing {

constexpr uint16_t kControlPort = 0x300;
constexpr uint16_t kDataPort = 0x301;

// A record field as a plain value: the records are packed, so a field may be misaligned and
// must not be bound to a reference (as the test macros would).
template <typename T>
constexpr T Value(T field) {
    return field;
}

using Event = sim::PortEvent;
inline Event W(uint16_t port, uint16_t value) {
    return {Event::Kind::Write, port, value};
}
inline Event R(uint16_t port, uint16_t value) {
    return {Event::Kind::Read, port, value};
}

// The accesses of one azimuth or elevation read-out that answers `count`.
inline std::vector<Event> AzimuthCycle(uint16_t count) {
    return {W(kControlPort, 0x40), W(kControlPort, 0x60), W(kControlPort, 0x70),
            W(kControlPort, 0x40), R(kDataPort, count)};
}
inline std::vector<Event> ElevationCycle(uint16_t count) {
    return {W(kControlPort, 0x20), W(kControlPort, 0x30), W(kControlPort, 0x00),
            R(kDataPort, count)};
}

class StationTest : public ::testing::Test {
  protected:
    sim::RotatorStation &Install(sim::RotatorStation::Options options = {}) {
        options.controlPort = kControlPort;
        options.dataPort = kDataPort;
        station_.emplace(options);
        const RotatorPortAccess access = station_->Access();
        EXPECT_EQ(ROTATORSETPORTACCESS(&access), 0);
        return *station_;
    }
    void TearDown() override { ROTATORSETPORTACCESS(nullptr); }

    sim::RotatorStation &Station() { return *station_; }

    // A control record on the station's ports with the given calibration.
    static RotatorControl Control(int16_t azMin = 0, int16_t azMax = 255, int16_t elMin = 10,
                                  int16_t elMax = 200) {
        RotatorControl control{};
        control.ControlPort = kControlPort;
        control.DataPort = kDataPort;
        control.AzMinCount = azMin;
        control.AzMaxCount = azMax;
        control.ElMinCount = elMin;
        control.ElMaxCount = elMax;
        return control;
    }

  private:
    std::optional<sim::RotatorStation> station_;
};

}  // namespace rotator::testing
