// Where each satellite is at one instant, as seen from the station.
#pragma once

#include <optional>
#include <vector>

#include "elements/record_mapping.h"

namespace gstation {

inline constexpr double kSpeedOfLight = 299792.458;  // km/s

struct Look {
    std::size_t satellite = 0;           // index into the element sets
    double azimuth = 0.0;                // deg, 0 to 360
    double elevation = 0.0;              // deg
    double range = 0.0;                  // km
    double rangeRate = 0.0;              // km/s, positive when receding
    std::optional<double> dopplerShift;  // Hz of the downlink, when one was given
    double subLatitude = 0.0;            // deg, geocentric
    double subLongitude = 0.0;           // deg east, -180 to 180
    double height = 0.0;                 // km above the equatorial radius
    double footprintRadius = 0.0;        // km along the ground
    bool eclipsed = false;
    bool visible = false;
    double orbitNumber = 0.0;
    double phase = 0.0;  // 256 units per orbit
    double daysFromEpoch = 0.0;
};

struct SubSolarPoint {
    double latitude;   // deg
    double longitude;  // deg east, -180 to 180
};

// The satellite's look angles and the rest at the instant; the downlink in MHz.
Look lookAt(const ElementSet &set, std::size_t index, const Station &station, UnixTime t,
            std::optional<double> downlinkMHz);

// The same from the satellite's record already prepared for the station.
Look lookAt(TrackedSatellite &sat, const ElementSet &set, std::size_t index, UnixTime t,
            std::optional<double> downlinkMHz);

// The point where the sun stands in the zenith (the library's sun-only mode).
SubSolarPoint subSolarPoint(const Station &station, UnixTime t);

// Shift of a frequency received from a source moving away at rangeRate (km/s).
double dopplerShift(double frequencyHz, double rangeRate);

// Angle folded into (-180, 180].
double foldSigned(double angle);

}  // namespace gstation
