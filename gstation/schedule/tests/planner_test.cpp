#include <gtest/gtest.h>
#include "schedule/planner.h"
