// Tracking loop: drives the azimuth and elevation rotators until both counts reach their
// targets, reading both positions on every pass.
#include <array>
#include <cstdlib>

#include "arithmetic.h"
#include "port_access.h"

namespace rotator {
namespace {

// Direction bits on ControlPort, per axis: towards lower and towards higher counts.
struct DirectionLines {
    uint16_t lower;
    uint16_t higher;
};
constexpr DirectionLines kAzimuthLines{8, 4};
constexpr DirectionLines kElevationLines{2, 1};

constexpr int64_t kStallMilliseconds = int64_t{ROTATOR_TRACK_STALL_SECONDS} * 1000;
constexpr int64_t kCeilingMilliseconds = int64_t{ROTATOR_TRACK_CEILING_SECONDS} * 1000;
constexpr int64_t kProgressMilliseconds = int64_t{ROTATOR_TRACK_PROGRESS_SECONDS} * 1000;

void SetDirectionBits(RotatorControl *control, uint16_t bits) {
    WritePortByte(control->ControlPort, static_cast<uint8_t>(bits & 0xFF));
    control->DirectionBits = bits;
}

// min + trunc(angle / span x (max - min)), the sum in 32-bit arithmetic.
int32_t CountForAngle(double angle, int16_t minCount, int16_t maxCount, double span) {
    const int32_t steps =
        Trunc(angle / span * static_cast<double>(Difference16(maxCount, minCount)));
    return static_cast<int32_t>(static_cast<uint32_t>(minCount) + static_cast<uint32_t>(steps));
}

int32_t AzimuthToCount(const RotatorControl *control, double angle) {
    // The inverse of the read-out's 180-degree shift.
    const double raw = angle < 180 ? angle + 180 : angle - 180;
    return CountForAngle(raw, control->AzMinCount, control->AzMaxCount, 360);
}

int32_t ElevationToCount(const RotatorControl *control, double angle) {
    return CountForAngle(angle, control->ElMinCount, control->ElMaxCount, 90);
}

// The bit that drives count towards target, 0 at the target or against an end stop.
uint16_t Direction(uint16_t countField, int16_t target, int16_t minCount, int16_t maxCount,
                   DirectionLines lines) {
    const auto count = static_cast<int16_t>(countField);
    if (count == target) return 0;
    if (count > target) return count <= minCount ? 0 : lines.lower;
    return count >= maxCount ? 0 : lines.higher;
}

uint16_t AzimuthDirection(RotatorControl *control, int16_t target) {
    const uint16_t bit = Direction(control->AzCount, target, control->AzMinCount,
                                   control->AzMaxCount, kAzimuthLines);
    control->AzDone = bit == 0 ? 1 : 0;
    return bit;
}

uint16_t ElevationDirection(RotatorControl *control, int16_t target) {
    const uint16_t bit = Direction(control->ElCount, target, control->ElMinCount,
                                   control->ElMaxCount, kElevationLines);
    control->ElDone = bit == 0 ? 1 : 0;
    return bit;
}

int16_t AzimuthTarget(const RotatorControl *c) {
    return Low16(AzimuthToCount(c, c->AzTarget));
}

int16_t ElevationTarget(const RotatorControl *c) {
    return Low16(ElevationToCount(c, c->ElTarget));
}

// One axis of the loop: read it, then the bit that drives it.
struct TrackedAxis {
    uint16_t (*readAndJudge)(RotatorControl *control);
    uint16_t (*count)(const RotatorControl *control);
    int16_t (*target)(const RotatorControl *control);
    int16_t stalledCode;
    int16_t reversingCode;
};

constexpr std::array<TrackedAxis, 2> kAxes{{
    {[](RotatorControl *c) {
         REQUESTAZIMUTHAD(c);
         return AzimuthDirection(c, AzimuthTarget(c));
     },
     [](const RotatorControl *c) { return c->AzCount; }, AzimuthTarget, ROTATOR_TRACK_AZ_STALLED,
     ROTATOR_TRACK_AZ_REVERSING},
    {[](RotatorControl *c) {
         REQUESTELEVATIONAD(c);
         return ElevationDirection(c, ElevationTarget(c));
     },
     [](const RotatorControl *c) { return c->ElCount; }, ElevationTarget, ROTATOR_TRACK_EL_STALLED,
     ROTATOR_TRACK_EL_REVERSING},
}};

// What the loop knows of one axis within a call: whether it is still driven, and what the
// give-up rules need (when its count last changed, how often its drive reversed, and the
// distance to the target at the last real progress and when that was).
struct AxisProgress {
    bool driving = true;
    bool seen = false;
    uint16_t lastCount = 0;
    int64_t lastChange = 0;
    uint16_t lastBit = 0;
    int reversals = 0;
    int32_t progressDistance = 0;
    int64_t lastProgress = 0;

    // Notes this pass's count and bit; returns the give-up code, or 0 to go on.
    int16_t Observe(uint16_t count, int16_t target, uint16_t bit, int64_t now,
                    const TrackedAxis &axis) {
        const int32_t distance = std::abs(int32_t{count} - int32_t{target});
        if (!seen || distance < progressDistance - ROTATOR_TRACK_DEAD_BAND_COUNTS) {
            progressDistance = distance;
            lastProgress = now;
        }
        if (!seen || count != lastCount) {
            seen = true;
            lastCount = count;
            lastChange = now;
        }
        if (bit == 0) {
            driving = false;
            return 0;
        }
        if (lastBit != 0 && bit != lastBit) ++reversals;
        lastBit = bit;
        if (reversals >= ROTATOR_TRACK_MAX_REVERSALS) return axis.reversingCode;
        if (now - lastChange > kStallMilliseconds) return axis.stalledCode;
        // Moving, but not towards the target beyond the dead band: a reading that flickers,
        // wanders or jumps on a rotor that does not turn.
        if (now - lastProgress > kProgressMilliseconds) return axis.stalledCode;
        return 0;
    }
};

}  // namespace
}  // namespace rotator

using namespace rotator;

extern "C" {

ROTATOR_API int16_t CHECKTRACK(RotatorControl *control) {
    control->AzDone = 0;
    control->ElDone = 0;
    const int64_t start = machine::Milliseconds();
    std::array<AxisProgress, kAxes.size()> progress{};
    int16_t result = ROTATOR_TRACK_ARRIVED;
    uint16_t bits;
    // Bounded: every pass either brings an axis to rest or counts towards one of its give-up
    // rules (no change of count for the stall time, no progress for the progress time, too
    // many reversals, the ceiling); an
    // axis given up on is no longer driven, and a pass that drives nothing ends the loop.
    do {
        bits = 0;
        const int64_t now = machine::Milliseconds();
        const bool overCeiling = now - start > kCeilingMilliseconds;
        for (size_t i = 0; i < kAxes.size(); ++i) {
            if (!progress[i].driving) continue;
            if (overCeiling) {
                progress[i].driving = false;
                result = static_cast<int16_t>(result | ROTATOR_TRACK_CEILING);
                continue;
            }
            const uint16_t bit = kAxes[i].readAndJudge(control);
            const int16_t giveUp = progress[i].Observe(
                kAxes[i].count(control), kAxes[i].target(control), bit, now, kAxes[i]);
            if (giveUp != 0) {
                progress[i].driving = false;
                result = static_cast<int16_t>(result | giveUp);
                continue;
            }
            bits = static_cast<uint16_t>(bits | bit);
        }
        SetDirectionBits(control, bits);
    } while (bits != 0);
    return result;
}

ROTATOR_API int16_t STOPROTATORS(RotatorControl *control) {
    SetDirectionBits(control, 0);
    return 0;
}
}
