// How the rotator flies a pass: planned before AOS from the pass's sky track and the
// rotator's limits, so that the antenna does not swing round its end stop mid-pass where the
// rotator allows otherwise.
//
// The rules, in the order they are tried:
//   direct   the track fits the azimuth range as it is;
//   overlap  the track fits only by running on past the end stop into the part of an azimuth
//            range wider than 360 degrees (an A/D calibration with an overlap);
//   flipped  with an elevation range up to 180 degrees the whole pass is flown over the top:
//            azimuth + 180, elevation 180 - el, when that track fits;
//   swing    otherwise the antenna swings round once, where the track reaches the end stop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/rotator_device.h"
#include "prediction/passes.h"

namespace gstation {

enum class PlanRule { Direct, Overlap, Flipped, Swing };

std::string_view planRuleName(PlanRule rule);

struct PassPlan {
    PlanRule rule = PlanRule::Direct;
    Pointing start{};                   // the rotator's target at the first point (AOS)
    Pointing end{};                     // and at the last (LOS)
    std::optional<UnixTime> swingTime;  // swing: when the antenna swings round
    std::string explanation;            // the rule and why it was chosen, for the operator
};

// Plans a pass from its track (the points from AOS, or from now, to LOS; at least one).
PassPlan planPass(const std::vector<SkyPoint> &track, const RotatorLimits &limits);

// Follows a plan one look angle after the other: the rotator's target for each, continuous
// with the one before (the azimuth unfolded past 360 where the plan runs into an overlap),
// always inside the rotator's limits.
class PointingFrame {
  public:
    PointingFrame(const PassPlan &plan, const RotatorLimits &limits);

    Pointing target(double azimuth, double elevation);

  private:
    PassPlan plan_;
    RotatorLimits limits_;
    std::optional<double> last_;  // the last target's azimuth, unfolded
};

// The angle between two directions given as azimuth and elevation, deg; a flipped pointing
// (azimuth + 180, elevation 180 - el) is the same direction as the one it flips.
double angleBetween(const Pointing &a, const Pointing &b);

}  // namespace gstation
