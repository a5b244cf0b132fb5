// The FODTRACK azimuth reduction by whole turns, apart so that it can be checked against
// the plain loop it stands for.
#pragma once

namespace rotator {

// The result of `while (a < 0) a += 360; while (a > 360) a -= 360;` as double arithmetic
// gives it, in a bounded number of steps for every finite a. Where that loop never ends
// (from about 4.6e18 on, where subtracting 360 no longer changes the value, and for an
// infinity), the same range by fmod; NaN stays NaN.
double ReduceWholeTurns(double azimuth);

// `while (a >= bound) a -= 360;` as double arithmetic runs it, for 2^56 <= bound <= a < 2^62
// (where every value is a whole number and a step rounds), in a few steps per binade.
double SubtractTurnsWhileAtLeast(double a, double bound);

}  // namespace rotator
