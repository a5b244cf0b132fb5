#include "tracking/pass_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "prediction/look.h"

namespace gstation {
namespace {

constexpr double kTurn = 360.0;
constexpr double kPi = 3.14159265358979323846;
// The sampled track may miss the true extreme by a little between its points; a target this
// close past a limit is held at the limit instead of being taken for a crossing, deg.
constexpr double kLimitTolerance = 0.5;

// The track's azimuths made continuous: each differs from the one before by under 180.
std::vector<double> unfoldedAzimuths(const std::vector<SkyPoint> &track, bool flipped) {
    std::vector<double> out;
    out.reserve(track.size());
    for (const SkyPoint &p : track) {
        double az = foldAzimuth(flipped ? p.azimuth + 180.0 : p.azimuth);
        out.push_back(out.empty() ? az : out.back() + foldSigned(az - out.back()));
    }
    return out;
}

// The whole turns to add to an unfolded track so that it lies inside the azimuth range, the
// lowest such shift; nothing when no shift fits.
std::optional<double> fittingShift(const std::vector<double> &azimuths,
                                   const RotatorLimits &limits) {
    auto [lo, hi] = std::minmax_element(azimuths.begin(), azimuths.end());
    double first = std::ceil((limits.minAzimuth - *lo) / kTurn - 1e-9);
    double shift = first * kTurn;
    if (*hi + shift <= limits.maxAzimuth + 1e-9) return shift;
    return std::nullopt;
}

double clampElevation(double el, const RotatorLimits &limits) {
    return std::clamp(el, limits.minElevation, limits.maxElevation);
}

std::string endStopText(const RotatorLimits &limits) {
    double stop = foldAzimuth(limits.minAzimuth);
    return stop == 0.0 ? "the end stop at north (0/360)"
                       : fmt::format("the end stop at {:.0f}", stop);
}

PassPlan fittedPlan(PlanRule rule, const std::vector<double> &az, double shift,
                    const std::vector<SkyPoint> &track, const RotatorLimits &limits) {
    bool flipped = rule == PlanRule::Flipped;
    auto el = [&](const SkyPoint &p) {
        return clampElevation(flipped ? 180.0 - p.elevation : p.elevation, limits);
    };
    PassPlan plan;
    plan.rule = rule;
    plan.start = {az.front() + shift, el(track.front())};
    plan.end = {az.back() + shift, el(track.back())};
    std::string span =
        fmt::format("azimuth {:.0f} to {:.0f}", plan.start.azimuth, plan.end.azimuth);
    switch (rule) {
        case PlanRule::Direct:
            plan.explanation =
                fmt::format("direct: {} stays clear of {}", span, endStopText(limits));
            break;
        case PlanRule::Overlap:
            plan.explanation = fmt::format(
                "overlap: {} runs past {} into the rotator's overlap (range {:.0f} "
                "to {:.0f}), no swing",
                span, endStopText(limits), limits.minAzimuth, limits.maxAzimuth);
            break;
        default:
            plan.explanation = fmt::format(
                "flipped: the pass would cross {}; flown over the top instead (azimuth + 180, "
                "elevation 180 - el), {}, no swing",
                endStopText(limits), span);
            break;
    }
    return plan;
}

PassPlan swingPlan(const std::vector<SkyPoint> &track, const RotatorLimits &limits) {
    PointingFrame frame({PlanRule::Swing, {}, {}, std::nullopt, {}}, limits);
    PassPlan plan;
    plan.rule = PlanRule::Swing;
    std::optional<Pointing> before;
    for (const SkyPoint &p : track) {
        Pointing target = frame.target(p.azimuth, p.elevation);
        if (!before) plan.start = target;
        if (before && !plan.swingTime && std::abs(target.azimuth - before->azimuth) > 180.0) {
            plan.swingTime = p.time;
            plan.explanation = fmt::format(
                "swing: the pass crosses {} at {}; the rotator has no overlap and no elevation "
                "range to 180, so the antenna swings round once there (azimuth {:.0f} to "
                "{:.0f})",
                endStopText(limits), formatClock(p.time), before->azimuth, target.azimuth);
        }
        before = target;
    }
    plan.end = *before;
    if (!plan.swingTime) {
        plan.explanation = fmt::format(
            "swing: the pass leaves the azimuth range {:.0f} to "
            "{:.0f}; the target is held at its limit",
            limits.minAzimuth, limits.maxAzimuth);
    }
    return plan;
}

}  // namespace

std::string_view planRuleName(PlanRule rule) {
    switch (rule) {
        case PlanRule::Direct:
            return "direct";
        case PlanRule::Overlap:
            return "overlap";
        case PlanRule::Flipped:
            return "flipped";
        case PlanRule::Swing:
            return "swing";
    }
    return "?";
}

PassPlan planPass(const std::vector<SkyPoint> &track, const RotatorLimits &limits) {
    std::vector<double> az = unfoldedAzimuths(track, false);
    if (auto shift = fittingShift(az, limits)) {
        // The lowest shift that fits: past the first turn only when the track must be.
        double highest = *std::max_element(az.begin(), az.end());
        bool overlap = highest + *shift > limits.minAzimuth + kTurn + 1e-9;
        return fittedPlan(overlap ? PlanRule::Overlap : PlanRule::Direct, az, *shift, track,
                          limits);
    }
    if (limits.maxElevation >= 180.0) {
        std::vector<double> flipped = unfoldedAzimuths(track, true);
        if (auto shift = fittingShift(flipped, limits))
            return fittedPlan(PlanRule::Flipped, flipped, *shift, track, limits);
    }
    return swingPlan(track, limits);
}

PointingFrame::PointingFrame(const PassPlan &plan, const RotatorLimits &limits)
    : plan_(plan), limits_(limits) {}

Pointing PointingFrame::target(double azimuth, double elevation) {
    bool flipped = plan_.rule == PlanRule::Flipped;
    double az = foldAzimuth(flipped ? azimuth + 180.0 : azimuth);
    double el = clampElevation(flipped ? 180.0 - elevation : elevation, limits_);
    // The first target continues from the plan's start (for a swing plan: from the range's
    // start); each later one from the target before it.
    double from =
        last_ ? *last_ : (plan_.rule == PlanRule::Swing ? limits_.minAzimuth : plan_.start.azimuth);
    double next = from + foldSigned(az - from);
    if (plan_.rule == PlanRule::Swing || !last_) {
        // The only place where the azimuth may jump by a turn: a swing at the end stop.
        if (next > limits_.maxAzimuth + kLimitTolerance) next -= kTurn;
        if (next < limits_.minAzimuth - kLimitTolerance) next += kTurn;
    }
    next = std::clamp(next, limits_.minAzimuth, limits_.maxAzimuth);
    last_ = next;
    return {next, el};
}

double angleBetween(const Pointing &a, const Pointing &b) {
    auto unit = [](const Pointing &p, double v[3]) {
        double az = p.azimuth * kPi / 180.0, el = p.elevation * kPi / 180.0;
        v[0] = std::cos(el) * std::sin(az);
        v[1] = std::cos(el) * std::cos(az);
        v[2] = std::sin(el);
    };
    double u[3], w[3];
    unit(a, u);
    unit(b, w);
    // atan2 of the cross and dot products keeps its precision for small angles.
    double cx = u[1] * w[2] - u[2] * w[1], cy = u[2] * w[0] - u[0] * w[2],
           cz = u[0] * w[1] - u[1] * w[0];
    double dot = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) * 180.0 / kPi;
}

}  // namespace gstation
