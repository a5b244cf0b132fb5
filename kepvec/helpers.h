// Model constants and the small numeric helpers the orbit model is built from.
//
// Their edge behaviour is part of the results: Atn2 reduces to [0, 2 pi) except for
// the -pi/2 case, ArcSin and ArcCos inherit that reduction, and every integer part is
// cut toward zero. Several outputs are delivered unfolded because of this.
#ifndef KEPVEC_HELPERS_H
#define KEPVEC_HELPERS_H

#include <cmath>
#include <cstdint>
#include <numbers>

namespace kepvec {

inline constexpr double Pi = std::numbers::pi;
inline constexpr double HalfPi = std::numbers::pi / 2;
inline constexpr double TwoPi = 2 * std::numbers::pi;

// WGS-84 ellipsoid and gravity.
inline constexpr double EquatorialRadius = 6378.137;      // km
inline constexpr double PolarRadius = 6356.752314245179;  // km, Re (1 - 1/298.257223563)
inline constexpr double EarthGravity = 398600.5;          // km^3/s^2
inline constexpr double J2Factor = 0.001623945;           // 1.5 J2

// Sun and earth rotation.
inline constexpr double TropicalYear = 365.242197;  // days
// The derived rates are their definitions worked out at full precision and rounded once
// to a double (the 16-digit decimal forms 0.01720279134992605 and 6.300388098529513 are
// each a neighbour of that double, not the double itself).
inline constexpr double SunMeanRate = 0.017202791349926052;              // 2 pi / year, rad/day
inline constexpr double SiderealRate = 6.300388098529512;                // 2 pi + SunMeanRate
inline constexpr double SiderealRatePerSecond = 0.00007292115854779528;  // rad/s
inline constexpr int32_t SunEpochYear = 1990;             // reference day: day 0 of January
inline constexpr double SunEpochSiderealAngle = 99.4033;  // deg at the reference day
inline constexpr double SunEpochAnomaly = 356.6349;       // deg at the reference day
inline constexpr double SunAnomalyRate = 0.98560027;      // deg/day
inline constexpr double ObliquityDegrees = 23.4406;
inline constexpr double SunCentreTerm1 = 0.03343;  // rad
inline constexpr double SunCentreTerm2 = 0.00034;  // rad

// Sun-only mode's epoch.
inline constexpr int32_t DefaultEpochYear = 1995;
inline constexpr double DefaultEpochDay = 170.18056059;

inline constexpr double KeplerTolerance = 0.00001;  // rad
inline constexpr double TwilightLimit = -0.17;      // sine of the sun's elevation

// Kepler's iteration starts at E = M. Up to an eccentricity of about 0.95 it ends within
// a handful of passes; above that a few starting anomalies wander for a long time first
// (at 0.99 up to some 1300 passes, at 0.999 some 15000). From about 0.9999 on a few
// anomalies never settle: the passes cycle, or run off to an infinity and NaN. The bound
// is far above what settling takes; a call that reaches it (or runs off) takes E from a
// bisection instead, as does an eccentricity of 1 or more or a non-finite input.
inline constexpr int KeplerPassLimit = 100000;

// Integer part, cut toward zero (-2.7 gives -2).
inline double IntPart(double x) {
    return std::trunc(x);
}

// x cut toward zero as a signed 32-bit integer. Values outside that range (and NaN)
// give INT32_MIN, the x86 "integer indefinite", instead of undefined behaviour.
inline int32_t TruncLong(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Day count of a calendar date; (year, 1, 0) is the day before 1 January. Leap years
// are those divisible by 4, so it agrees with the civil calendar from 1901 to 2099.
// The year and month are widened so that no input overflows.
inline int32_t DayNumber(int32_t year, int32_t month, int32_t day) {
    int64_t y = year;
    int64_t m = month;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    const double years = IntPart(static_cast<double>(y) * 365.25);
    const double months = IntPart(static_cast<double>(m + 1) * 30.6);
    const double sum = years + months + static_cast<double>(day) - 428;
    return TruncLong(sum);
}

inline double DegToRad(double x) {
    return Pi * x / 180;
}
inline double RadToDeg(double x) {
    return x * 180 / Pi;
}

inline int16_t Sign(double x) {
    if (x > 0) return 1;
    if (x < 0) return -1;
    return 0;
}

// Quadrant-aware arctangent of y / x in [0, 2 pi); x exactly 0 gives Sign(y) pi/2,
// so a point on the negative y axis gives -pi/2.
inline double Atn2(double y, double x) {
    if (x == 0) return Sign(y) * HalfPi;
    const double r = std::atan(y / x);
    // atan lies in [-pi/2, pi/2], so the left half-plane's r + pi is never negative.
    if (x < 0) return r + Pi;
    return r < 0 ? r + TwoPi : r;
}

// Arcsine through Atn2: [0, pi/2] for x >= 0, (3 pi/2, 2 pi) for -1 < x < 0, -pi/2 at -1.
// An argument a rounding step outside [-1, 1] is taken as -1 or 1, so that the square
// root never sees a negative number.
inline double ArcSin(double x) {
    if (x > 1) x = 1;
    if (x < -1) x = -1;
    return Atn2(x, std::sqrt(1 - x * x));
}

// Arccosine through Atn2: [0, pi/2] for x >= 0, pi at -1, (-3 pi/2, -pi) for -1 < x < 0.
inline double ArcCos(double x) {
    return HalfPi - ArcSin(x);
}

// a to the power b, a positive.
inline double Power(double a, double b) {
    return std::exp(b * std::log(a));
}

// x reduced by whole turns toward zero; keeps the sign of x, |result| < 360.
inline double Mod360(double x) {
    return x - IntPart(x / 360) * 360;
}

// Square root of 1 - x^2, the sine belonging to a cosine x; 0 where rounding puts
// |x| a step above 1.
inline double SineOfCosine(double x) {
    const double s = 1 - x * x;
    return s < 0 ? 0 : std::sqrt(s);
}

// Sine and cosine of one angle, computed together.
struct SinCosPair {
    double sin;
    double cos;
};
inline SinCosPair SinCos(double x) {
    SinCosPair r;
    ::sincos(x, &r.sin, &r.cos);
    return r;
}

}  // namespace kepvec

#endif  // KEPVEC_HELPERS_H
