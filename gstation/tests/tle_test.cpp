/*
 * Checks that the two-digit epoch year 57 is read as 1957.
 */
#include "tle.h"
#include <gtest/gtest.h>
TEST(Tle, Placeholder) {
    EXPECT_EQ(gstation::fullEpochYear(57), 1957);
}
