// The machine's own access, with no hook installed. It only reads, and only where this
// process is denied the ports: where it may reach them, reading a real port could disturb a
// device, so the test says so and skips.
#include <gtest/gtest.h>

#include <thread>

#include "port_access.h"

namespace rotator {
namespace {

constexpr uint16_t kPorts[] = {0x378, 0x3F8, 0x300, 0x301, 0x80, 0xFFFF};

TEST(MachineAccess, DeniedPortsReadAsAnEmptyBusInEveryThread) {
    const machine::Reach reach = machine::DescribeReach();
    if (reach.ports) {
        GTEST_SKIP() << "this process may reach the I/O ports (ioperm or /dev/port); "
                        "not reading real ports";
    }
    for (const uint16_t port : kPorts)
        EXPECT_EQ(ReadPortByte(port), 0xFF) << port;
    // Permission is decided per thread, so a thread of its own must come to the same answer.
    std::thread other([] {
        for (const uint16_t port : kPorts)
            EXPECT_EQ(ReadPortByte(port), 0xFF) << port;
    });
    other.join();
}

TEST(MachineAccess, DeniedBiosReadsAsNotInstalled) {
    if (machine::DescribeReach().bios) {
        GTEST_SKIP() << "this process may read /dev/mem; its BIOS words are the machine's own";
    }
    EXPECT_EQ(ReadBiosDataWord(0), 0);
    for (int16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(LPTPORTADDRESS(i), 0);
        EXPECT_EQ(COMPORTADDRESS(i), 0);
    }
}

TEST(MachineAccess, ClearingTheHookReturnsToTheMachine) {
    if (machine::DescribeReach().ports) {
        GTEST_SKIP() << "this process may reach the I/O ports; not reading real ports";
    }
    RotatorPortAccess access{};
    access.readPort = [](void *, uint16_t) { return uint8_t{0x42}; };
    ROTATORSETPORTACCESS(&access);
    EXPECT_EQ(ReadPortByte(0x378), 0x42);
    ROTATORSETPORTACCESS(nullptr);
    EXPECT_EQ(ReadPortByte(0x378), 0xFF);
}

TEST(MachineAccess, ClockRunsForward) {
    const int64_t first = machine::Milliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(machine::Milliseconds() - first, 19);
}

}  // namespace
}  // namespace rotator
