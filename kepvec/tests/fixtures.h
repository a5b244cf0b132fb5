// Element sets, stations and record preparation shared by the kepvec tests.
#ifndef KEPVEC_TESTS_FIXTURES_H
#define KEPVEC_TESTS_FIXTURES_H

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kepvec.h"

// The three components of a vector field of the packed record, copied out (the field's
// address may be unaligned, so it is never taken).
#define KEPVEC_TEST_VEC3(field) (std::array<double, 3>{(field)[0], (field)[1], (field)[2]})

namespace kepvec_test {

// A field's value, copied: the test macros bind references, and a reference to a field
// of the packed record may be unaligned.
template <class T>
T Val(T value) {
    return value;
}

struct Elements {
    int32_t year;
    double day;
    double decay;  // rev/day^2, half the mean motion's rate (as element sets give it)
    double inclination, node, eccentricity, perigee, anomaly;  // degrees
    double motion;                                             // rev/day
    double orbit;
};

struct Station {
    double latitude, longitude;  // degrees
    double height;               // metres
};

// FOX-1B (AO-91), 20 January 2018.
inline constexpr Elements kAO91 = {2018,      20.28504858, 0.00001036, 97.6978,     317.6896,
                                   0.0261398, 33.3164,     328.4197,   14.77849542, 926};
// A Molniya-type orbit: 12 hours, eccentricity 0.72, critical inclination.
inline constexpr Elements kMolniya{2018, 20.5, 0, 63.4, 120.0, 0.72, 270.0, 10.0, 2.00563, 500};
// ISS (ZARYA), 20 January 2018.
inline constexpr Elements kISS = {2018,      20.89808844, 0.00002078, 51.6424,     32.9776,
                                  0.0003646, 28.7227,     39.5332,    15.54190080, 9561};

inline constexpr Station kLeiden{52.0, 4.5, 10.0};

// A record filled with `pattern` everywhere and then with the inputs, as a host would.
inline SatelliteRecord Filled(const Elements &e, const Station &s, uint8_t pattern = 0) {
    SatelliteRecord r;
    std::memset(&r, pattern, sizeof r);
    r.EpochYear = e.year;
    r.EpochDay = e.day;
    r.DecayRate = e.decay;
    r.Inclination = e.inclination;
    r.AscendingNode = e.node;
    r.Eccentricity = e.eccentricity;
    r.ArgumentOfPerigee = e.perigee;
    r.MeanAnomaly = e.anomaly;
    r.MeanMotion = e.motion;
    r.EpochOrbit = e.orbit;
    r.AttitudeLongitude = 0;
    r.AttitudeLatitude = 0;
    r.AttitudeMode = 1;
    r.PhaseUnits = 0;
    r.StationLatitude = s.latitude;
    r.StationLongitude = s.longitude;
    r.StationHeight = s.height;
    return r;
}

// Sets the instant `days` after the epoch (the record must be initialised).
inline void AtDaysFromEpoch(SatelliteRecord &r, double days) {
    const double whole = std::floor(r.EpochDay + days);
    r.NowDayNumber = r.EpochDayNumber + whole;
    r.NowDayFraction = r.EpochDay + days - whole;
}

}  // namespace kepvec_test

#endif  // KEPVEC_TESTS_FIXTURES_H
