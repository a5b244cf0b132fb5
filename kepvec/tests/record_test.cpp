// The record layout is also checked at compile time in the header; this checks it from C too.
#include <gtest/gtest.h>

#include "kepvec.h"

TEST(SatelliteRecord, IsPackedTo674Bytes) {
    EXPECT_EQ(sizeof(SatelliteRecord), 674u);
}

TEST(Exports, WepReturnsOne) {
    EXPECT_EQ(WEP(0), 1);
}
