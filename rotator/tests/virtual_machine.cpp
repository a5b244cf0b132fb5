#include "virtual_machine.h"

#include <gtest/gtest.h>

#include <utility>

#include "port_access.h"

namespace rotator::testing {
namespace {
std::function<int64_t()> &Clock() {
    static std::function<int64_t()> clock = [] { return int64_t{0}; };
    return clock;
}
}  // namespace

void SetVirtualClock(std::function<int64_t()> milliseconds) {
    Clock() = std::move(milliseconds);
}

}  // namespace rotator::testing

namespace rotator::machine {

uint8_t ReadPort(uint16_t port) {
    ADD_FAILURE() << "machine port read of " << port << " without a station installed";
    return 0xFF;
}

void WritePort(uint16_t port, uint8_t) {
    ADD_FAILURE() << "machine port write to " << port << " without a station installed";
}

uint16_t ReadBiosWord(uint16_t offset) {
    ADD_FAILURE() << "machine BIOS read at " << offset << " without a station installed";
    return 0;
}

Reach DescribeReach() {
    return {false, false};
}

int64_t Milliseconds() {
    return rotator::testing::Clock()();
}

}  // namespace rotator::machine
