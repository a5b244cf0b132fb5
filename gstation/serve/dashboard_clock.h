// The dashboard's present: an instant that runs on from a start, `speed` times as fast as
// the wall clock (1 for the real present, more for a simulation).
#pragma once

#include <chrono>

#include "utc_time.h"

namespace gstation {

class RunningClock {
  public:
    RunningClock(UnixTime start, double speed)
        : start_(start), speed_(speed), wallStart_(std::chrono::steady_clock::now()) {}
    UnixTime now() const {
        std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart_;
        return start_ + speed_ * wall.count();
    }
    double speed() const { return speed_; }

  private:
    UnixTime start_;
    double speed_;
    std::chrono::steady_clock::time_point wallStart_;
};

}  // namespace gstation
