// The A/D interface of librotator: CHECKTRACK drives both motors to target counts, the
// read-outs give the counts back.
//
// The adapter keeps its own calibration in unfolded degrees (the start end stop at 180, the
// far one at 180 + travel) and hands the library, for each target, the angle whose count
// under the record's calibration is the count wanted. With a travel of 360 that is the angle
// itself; with an overlap it lets the library drive into counts it would otherwise read as a
// second turn.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "devices/adapters.h"
#include "rotator.h"

namespace gstation {
namespace {

// A move is driven in legs of at most this many counts per axis, so that cancel() is seen
// within a few degrees of travel.
constexpr int kLegCounts = 8;
constexpr double kStartStopAzimuth = 180.0;
constexpr double kElevationSpan = 90.0;  // ElMinCount to ElMaxCount
constexpr int kTopCount = 255;           // of the 8-bit converters
constexpr const char *kNoRotator = "no rotator answers (the A/D bus reads at its extremes)";

struct Counts {
    int azimuth;
    int elevation;
};

// An interface with nothing behind it reads every converter at its extreme (the data lines
// float high): both at the top count is taken as that, never as a position. A rotator held
// at both far stops of a calibration that ends at the top count reads the same; no
// calibration of a real rotator reaches it on both axes at once.
bool emptyBus(const Counts &c) {
    return c.azimuth >= kTopCount && c.elevation >= kTopCount;
}

// The library angle that converts to `steps` counts above the calibration's first: the
// middle of that count's interval, so that the library's truncation lands on it whatever the
// rounding of the division.
double libraryAngleForSteps(int steps, int span, double degrees) {
    return (steps + 0.5) / span * degrees;
}

class AdRotator final : public RotatorDevice {
  public:
    explicit AdRotator(const RotatorConfig &config)
        : calibration_(config.ad), limits_(rotatorLimits(config)), park_(config.park) {
        record_.ControlPort = calibration_.controlPort;
        record_.DataPort = calibration_.dataPort;
        record_.AzMinCount = static_cast<int16_t>(calibration_.azimuthStartCount);
        record_.AzMaxCount = static_cast<int16_t>(calibration_.azimuthEndCount);
        record_.ElMinCount = static_cast<int16_t>(calibration_.elevationZeroCount);
        record_.ElMaxCount = static_cast<int16_t>(calibration_.elevationNinetyCount);
    }
    ~AdRotator() override { STOPROTATORS(&record_); }

    std::string_view kind() const override { return "ad"; }
    RotatorLimits limits() const override { return limits_; }
    double resolution() const override {
        return std::max(calibration_.azimuthTravel / azimuthSpan(),
                        kElevationSpan / elevationSpan());
    }
    Pointing parkPosition() const override {
        return park_.value_or(Pointing{limits_.clamp({360.0, 0.0})});
    }
    bool canReadBack() const override { return true; }

    std::optional<Pointing> readBack() override {
        const Counts c = readCounts();
        setReadBackProblem(emptyBus(c) ? kNoRotator : "");
        if (emptyBus(c)) return std::nullopt;
        return Pointing{azimuthForCount(c.azimuth), elevationForCount(c.elevation)};
    }

    DeviceResult stop() override {
        STOPROTATORS(&record_);
        return DeviceResult::success();
    }

    DeviceResult point(const Pointing &target) override;

  private:
    int azimuthSpan() const {
        return calibration_.azimuthEndCount - calibration_.azimuthStartCount;
    }
    int elevationSpan() const {
        return calibration_.elevationNinetyCount - calibration_.elevationZeroCount;
    }

    Counts countsFor(const Pointing &p) const {
        const double az = (p.azimuth - kStartStopAzimuth) / calibration_.azimuthTravel;
        const double el = p.elevation / kElevationSpan;
        return {
            calibration_.azimuthStartCount + static_cast<int>(std::lround(az * azimuthSpan())),
            calibration_.elevationZeroCount + static_cast<int>(std::lround(el * elevationSpan()))};
    }
    double azimuthForCount(int count) const {
        return kStartStopAzimuth + (count - calibration_.azimuthStartCount) *
                                       calibration_.azimuthTravel / azimuthSpan();
    }
    double elevationForCount(int count) const {
        return (count - calibration_.elevationZeroCount) * kElevationSpan / elevationSpan();
    }

    Counts readCounts() {
        REQUESTAZIMUTHAD(&record_);
        REQUESTELEVATIONAD(&record_);
        return {record_.AzCount, record_.ElCount};
    }

    // Puts the targets of CHECKTRACK on the record: the library angles of the counts.
    void setTargetCounts(const Counts &c) {
        // Raw degrees from the start stop. The library takes 180 off an angle of 180 or more
        // and never folds it, so raw + 180 gives back raw for every count, the end stop's
        // (raw just past 360) included.
        const double raw =
            libraryAngleForSteps(c.azimuth - calibration_.azimuthStartCount, azimuthSpan(), 360);
        record_.AzTarget = raw + kStartStopAzimuth;
        record_.ElTarget = libraryAngleForSteps(c.elevation - calibration_.elevationZeroCount,
                                                elevationSpan(), kElevationSpan);
    }

    DeviceResult driveLeg(const Counts &leg);

    AdCalibration calibration_;
    RotatorLimits limits_;
    std::optional<Pointing> park_;
    RotatorControl record_{};
};

int stepTowards(int from, int to) {
    return from + std::clamp(to - from, -kLegCounts, kLegCounts);
}

DeviceResult trackFailure(int16_t bits) {
    std::string what;
    const auto add = [&](int16_t bit, const char *text) {
        if ((bits & bit) == 0) return;
        what += what.empty() ? "" : ", ";
        what += text;
    };
    add(ROTATOR_TRACK_AZ_STALLED, "azimuth stalled");
    add(ROTATOR_TRACK_AZ_REVERSING, "azimuth keeps passing its target");
    add(ROTATOR_TRACK_EL_STALLED, "elevation stalled");
    add(ROTATOR_TRACK_EL_REVERSING, "elevation keeps passing its target");
    add(ROTATOR_TRACK_CEILING, "took too long");
    return DeviceResult::failure(DeviceResult::Status::Failed, what.empty() ? "failed" : what);
}

DeviceResult AdRotator::driveLeg(const Counts &leg) {
    setTargetCounts(leg);
    const int16_t result = CHECKTRACK(&record_);
    if (result == ROTATOR_TRACK_ARRIVED) return DeviceResult::success();
    STOPROTATORS(&record_);
    return trackFailure(result);
}

DeviceResult AdRotator::point(const Pointing &target) {
    if (cancelled()) return DeviceResult::failure(DeviceResult::Status::Cancelled, "cancelled");
    if (!limits_.contains(target)) {
        return DeviceResult::failure(DeviceResult::Status::OutOfLimits, "outside the limits");
    }
    const Counts goal = countsFor(target);
    Counts at = readCounts();
    if (emptyBus(at)) return DeviceResult::failure(DeviceResult::Status::NotAnswering, kNoRotator);
    // Bounded: every leg that arrives moves both axes up to kLegCounts nearer; a leg that
    // does not arrive ends the move. 256 counts take at most 256 / kLegCounts legs.
    for (int legs = 0; legs <= 256 / kLegCounts + 1; ++legs) {
        if (cancelled()) {
            STOPROTATORS(&record_);
            return DeviceResult::failure(DeviceResult::Status::Cancelled, "cancelled");
        }
        const Counts leg{stepTowards(at.azimuth, goal.azimuth),
                         stepTowards(at.elevation, goal.elevation)};
        if (DeviceResult r = driveLeg(leg); !r) return r;
        // The counts at arrival; an axis held by an end stop short of its leg ends the move.
        at = {record_.AzCount, record_.ElCount};
        if (at.azimuth != leg.azimuth || at.elevation != leg.elevation) {
            return DeviceResult::failure(DeviceResult::Status::Failed, "held by an end stop");
        }
        if (at.azimuth == goal.azimuth && at.elevation == goal.elevation) {
            return DeviceResult::success();
        }
    }
    STOPROTATORS(&record_);
    return DeviceResult::failure(DeviceResult::Status::Failed, "no progress");
}

}  // namespace

std::unique_ptr<RotatorDevice> openAdRotator(const RotatorConfig &config, std::string &) {
    auto device = std::make_unique<AdRotator>(config);
    device->stop();  // the direction lines off from the start
    return device;
}

}  // namespace gstation
