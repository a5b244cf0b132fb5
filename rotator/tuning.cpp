// Tuning pulses: steps two tuning channels towards their wanted values, one pulse per step.
#include <cmath>
#include <optional>

#include "arithmetic.h"
#include "port_access.h"

namespace rotator {
namespace {

// One channel's pulse lines on DataPort and its result bits.
struct TuneLines {
    uint8_t whileAbove;  // pulsed while the whole-step count is positive; subtracts the step
    uint8_t whileBelow;  // pulsed while it is negative; adds the step
    int16_t limitCode;
    int16_t invalidCode;
};
constexpr TuneLines kChannel1{8, 4, ROTATOR_TUNE_CHANNEL1_LIMIT, ROTATOR_TUNE_CHANNEL1_INVALID};
constexpr TuneLines kChannel2{32, 16, ROTATOR_TUNE_CHANNEL2_LIMIT, ROTATOR_TUNE_CHANNEL2_INVALID};

// trunc((present - wanted) / step); 0 for a step of 0 or NaN; nothing when the quotient is
// not finite (an infinite or NaN present or wanted value), which no pulse train can reach.
std::optional<int32_t> TuneSteps(double present, double wanted, double step) {
    if (step == 0 || std::isnan(step)) return 0;
    const double steps = (present - wanted) / step;
    if (!std::isfinite(steps)) return std::nullopt;
    return Trunc(steps);
}

constexpr int64_t kCeilingMilliseconds = int64_t{ROTATOR_TUNE_CEILING_SECONDS} * 1000;

// How a pulse ended: whole, cut short in its high part (not taken), or in its pause (taken).
enum class PulseEnd { kWhole, kNotTaken, kTakenThenOutOfTime };

// The bit for `length` busy-wait iterations, then 0 for as long; at the deadline the port
// goes to 0 at once, and past it no pulse starts.
PulseEnd TunePulse(uint16_t dataPort, uint8_t bit, int32_t length, int64_t deadline) {
    if (machine::Milliseconds() >= deadline) return PulseEnd::kNotTaken;
    WritePortByte(dataPort, bit);
    const bool high = BusyWaitUntil(length, deadline);
    WritePortByte(dataPort, 0);
    if (!high) return PulseEnd::kNotTaken;
    return BusyWaitUntil(length, deadline) ? PulseEnd::kWhole : PulseEnd::kTakenThenOutOfTime;
}

struct TuneOutcome {
    double current;
    int16_t code;
};

// Pulses until the channel is less than one step from its target, or until the per-call
// limit; returns the present value the pulses reached and the channel's result bits.
TuneOutcome TuneChannel(uint16_t dataPort, double current, double target, double step,
                        int32_t length, const TuneLines &lines, int64_t deadline) {
    int32_t pulses = 0;
    // Bounded by the per-call limit: a step far smaller than the distance (or one that no
    // longer changes the value) stops there with the limit bit, and the host may call again;
    // and by the call's wall time, which stops it with the time bit.
    for (const int sign : {1, -1}) {
        for (;;) {
            const std::optional<int32_t> steps = TuneSteps(current, target, step);
            if (!steps) return {current, lines.invalidCode};
            if (sign > 0 ? *steps <= 0 : *steps >= 0) break;
            if (pulses == ROTATOR_TUNE_MAX_PULSES) return {current, lines.limitCode};
            const PulseEnd end = TunePulse(dataPort, sign > 0 ? lines.whileAbove : lines.whileBelow,
                                           length, deadline);
            if (end == PulseEnd::kNotTaken) return {current, ROTATOR_TUNE_TIME_LIMIT};
            current = sign > 0 ? current - step : current + step;
            if (end == PulseEnd::kTakenThenOutOfTime) return {current, ROTATOR_TUNE_TIME_LIMIT};
            ++pulses;
        }
    }
    return {current, 0};
}

}  // namespace
}  // namespace rotator

using namespace rotator;

extern "C" ROTATOR_API int16_t CHECKFREQ(RotatorControl *control) {
    int16_t result = ROTATOR_TUNE_DONE;
    const int64_t deadline = machine::Milliseconds() + kCeilingMilliseconds;
    // Channel 1 is finished before channel 2 starts; a target of exactly 0 leaves a channel
    // alone. Once the call is out of time no channel sends more.
    if (control->Tune1Target != 0) {
        const TuneOutcome outcome =
            TuneChannel(control->DataPort, control->Tune1Current, control->Tune1Target,
                        control->Tune1Step, control->Tune1PulseLength, kChannel1, deadline);
        control->Tune1Current = outcome.current;
        result = static_cast<int16_t>(result | outcome.code);
    }
    if (control->Tune2Target != 0 && (result & ROTATOR_TUNE_TIME_LIMIT) == 0) {
        const TuneOutcome outcome =
            TuneChannel(control->DataPort, control->Tune2Current, control->Tune2Target,
                        control->Tune2Step, control->Tune2PulseLength, kChannel2, deadline);
        control->Tune2Current = outcome.current;
        result = static_cast<int16_t>(result | outcome.code);
    }
    return result;
}
