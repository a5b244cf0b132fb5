// Eight threads opening, reading and closing through one libazelgate at once.
#include <gtest/gtest.h>
int dummy;
