// The test implementation of the library's machine layer: no real port is ever touched (the
// tests reach the station through the port-access hook), and the wall clock is one the test
// drives, so that rules measured in seconds or minutes run in milliseconds.
#pragma once

#include <cstdint>
#include <functional>

namespace rotator::testing {

// The clock the library reads from now on; it starts as a clock that stands still at 0.
void SetVirtualClock(std::function<int64_t()> milliseconds);

}  // namespace rotator::testing
