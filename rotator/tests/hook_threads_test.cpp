// The port-access hook is replaced from one thread while another reads through it: every
// read sees one whole hook (its function with its own context), never a mix of two.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "rotator.h"

namespace {

struct Hook {
    uint8_t answer;
    std::atomic<int> *mixed;
};

uint8_t ReadFirst(void *context, uint16_t) {
    const auto *hook = static_cast<Hook *>(context);
    if (hook->answer != 0xA1) ++*hook->mixed;
    return hook->answer;
}

uint8_t ReadSecond(void *context, uint16_t) {
    const auto *hook = static_cast<Hook *>(context);
    if (hook->answer != 0xB2) ++*hook->mixed;
    return hook->answer;
}

TEST(PortAccessThreads, ReadersSeeOneWholeHook) {
    std::atomic<int> mixed{0};
    Hook first{0xA1, &mixed}, second{0xB2, &mixed};
    const RotatorPortAccess accesses[] = {{&first, ReadFirst, nullptr, nullptr},
                                          {&second, ReadSecond, nullptr, nullptr}};
    ROTATORSETPORTACCESS(&accesses[0]);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; i < 20000; ++i)
            ROTATORSETPORTACCESS(&accesses[i % 2]);
        done = true;
    });
    int unexpected = 0;
    RotatorData data{};
    data.AzDivisor = 1;
    while (!done) {
        GETAZIMUTHDATA(&data);
        unexpected += data.AzCount != 0xA1 && data.AzCount != 0xB2;
    }
    swapper.join();
    ROTATORSETPORTACCESS(nullptr);
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(unexpected, 0);
}

}  // namespace
