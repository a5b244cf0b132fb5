#include "daemons/rotator_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace gstation::daemons {

namespace {

constexpr double kFullCircle = 360.0;
// A leg of an A/D move: at most this far on each axis, so that a read or a stop waits for a
// few seconds of motor travel at most.
constexpr double kLegDegrees = 5.0;
// How far a client's value may lie outside the limits and still be taken (rounding of the
// limits as clients print them).
constexpr double kLimitSlack = 1e-6;

// The target itself once it is within a leg, so that the last leg ends exactly on it.
double stepTowards(double from, double to) {
    if (std::fabs(to - from) <= kLegDegrees) return to;
    return from + std::clamp(to - from, -kLegDegrees, kLegDegrees);
}

// Between two legs of a move the device lock is left free this long, so that a read or a
// stop waiting for it gets its turn.
constexpr std::chrono::milliseconds kBetweenLegs{20};

bool turnsFullCircle(const RotatorLimits &limits) {
    return limits.maxAzimuth - limits.minAzimuth >= kFullCircle;
}

}  // namespace

RotatorLimits publishedLimits(const RotatorLimits &device) {
    RotatorLimits published = device;
    if (turnsFullCircle(device)) {
        published.minAzimuth = 0.0;
        published.maxAzimuth = kFullCircle;
    }
    return published;
}

std::optional<double> unfoldAzimuth(double azimuth, const RotatorLimits &limits, double near) {
    std::optional<double> best;
    for (int turns = -2; turns <= 2; ++turns) {
        const double candidate = azimuth + turns * kFullCircle;
        if (candidate < limits.minAzimuth - kLimitSlack ||
            candidate > limits.maxAzimuth + kLimitSlack) {
            continue;
        }
        const double inside = std::clamp(candidate, limits.minAzimuth, limits.maxAzimuth);
        if (!best || std::fabs(inside - near) < std::fabs(*best - near)) best = inside;
    }
    return best;
}

RotatorService::RotatorService(RotatorDevice &device)
    : device_(device),
      kind_(device.kind()),
      deviceLimits_(device.limits()),
      published_(publishedLimits(deviceLimits_)),
      movesInLegs_(device.kind() == "ad") {
    if (movesInLegs_) mover_ = std::thread([this] { moveLoop(); });
}

RotatorService::~RotatorService() {
    device_.cancel();
    {
        const std::lock_guard lock(moveMutex_);
        ending_ = true;
        target_.reset();
    }
    moveWanted_.notify_all();
    if (mover_.joinable()) mover_.join();
    const std::lock_guard lock(deviceMutex_);
    device_.stop();
}

Pointing RotatorService::published(const Pointing &unfolded) const {
    Pointing p = unfolded;
    if (turnsFullCircle(deviceLimits_)) {
        p.azimuth = std::fmod(p.azimuth, kFullCircle);
        if (p.azimuth < 0) p.azimuth += kFullCircle;
    }
    return p;
}

DeviceResult RotatorService::point(Pointing target) {
    const DeviceResult outside =
        DeviceResult::failure(DeviceResult::Status::OutOfLimits, "outside the limits");
    if (!std::isfinite(target.azimuth) || !std::isfinite(target.elevation)) return outside;
    // A client names an azimuth in the published range or in the rotator's own unfolded one.
    const auto within = [&](const RotatorLimits &l) {
        return target.azimuth >= l.minAzimuth - kLimitSlack &&
               target.azimuth <= l.maxAzimuth + kLimitSlack;
    };
    if (!within(published_) && !within(deviceLimits_)) return outside;
    double near = deviceLimits_.minAzimuth;
    {
        const std::lock_guard lock(moveMutex_);
        if (commanded_) near = commanded_->azimuth;
    }
    const std::optional<double> azimuth = unfoldAzimuth(target.azimuth, deviceLimits_, near);
    if (!azimuth || target.elevation < deviceLimits_.minElevation - kLimitSlack ||
        target.elevation > deviceLimits_.maxElevation + kLimitSlack) {
        return outside;
    }
    const Pointing unfolded{*azimuth, std::clamp(target.elevation, deviceLimits_.minElevation,
                                                 deviceLimits_.maxElevation)};
    if (movesInLegs_) {
        {
            const std::lock_guard lock(moveMutex_);
            target_ = unfolded;
            commanded_ = unfolded;
        }
        moveWanted_.notify_all();
        return DeviceResult::success();
    }
    const std::lock_guard lock(deviceMutex_);
    DeviceResult result = device_.point(unfolded);
    if (result) {
        const std::lock_guard moveLock(moveMutex_);
        commanded_ = unfolded;
    }
    return result;
}

DeviceResult RotatorService::park() {
    Pointing where;
    {
        const std::lock_guard lock(deviceMutex_);
        where = device_.parkPosition();
    }
    return point(published(where));
}

DeviceResult RotatorService::stop() {
    {
        const std::lock_guard lock(moveMutex_);
        target_.reset();
    }
    device_.cancel();  // a leg in progress ends at its next check
    const std::lock_guard lock(deviceMutex_);
    DeviceResult result = device_.stop();
    device_.clearCancel();
    return result;
}

std::optional<Pointing> RotatorService::position(DeviceResult &why) {
    if (!device_.canReadBack()) {
        const std::lock_guard lock(moveMutex_);
        if (!commanded_) why = DeviceResult::notAvailable();
        return commanded_ ? std::optional(published(*commanded_)) : std::nullopt;
    }
    {
        // During a move the reading its legs take serves, so that a read never waits for
        // the motors.
        const std::lock_guard lock(moveMutex_);
        if (target_ && lastReading_) return published(*lastReading_);
    }
    const std::lock_guard lock(deviceMutex_);
    const std::optional<Pointing> at = device_.readBack();
    if (!at) why = DeviceResult::notAnswering();
    return at ? std::optional(published(*at)) : std::nullopt;
}

void RotatorService::noteReading(const std::optional<Pointing> &at) {
    const std::lock_guard lock(moveMutex_);
    lastReading_ = at;
}

void RotatorService::moveLoop() {
    for (;;) {
        {
            std::unique_lock lock(moveMutex_);
            moveWanted_.wait(lock, [this] { return ending_ || target_.has_value(); });
            if (ending_) return;
        }
        bool more = false;
        {
            const std::lock_guard lock(deviceMutex_);
            more = driveLeg();
        }
        if (more) std::this_thread::sleep_for(kBetweenLegs);
    }
}

bool RotatorService::driveLeg() {
    std::optional<Pointing> target;
    {
        const std::lock_guard lock(moveMutex_);
        target = target_;  // read again under the device lock: a stop may have cleared it
    }
    if (!target) return false;
    const std::optional<Pointing> at = device_.readBack();
    noteReading(at);
    const Pointing leg = at ? Pointing{stepTowards(at->azimuth, target->azimuth),
                                       stepTowards(at->elevation, target->elevation)}
                            : *target;
    const DeviceResult result = device_.point(leg);
    noteReading(device_.readBack());
    const bool arrived =
        result && leg.azimuth == target->azimuth && leg.elevation == target->elevation;
    if (!result || arrived) {
        const std::lock_guard lock(moveMutex_);
        if (target_ && target_->azimuth == target->azimuth &&
            target_->elevation == target->elevation) {
            target_.reset();  // done, or failed: a stalled axis is not driven again
        }
        return false;
    }
    return true;
}

}  // namespace gstation::daemons
