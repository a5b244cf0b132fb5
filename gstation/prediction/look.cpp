// Look angles, the sub-satellite point and the sun at one instant.
#include "prediction/look.h"

#include <cmath>
#include <cstring>

#include "elements/orbit_model.h"
#include "prediction/passes.h"

namespace gstation {
double dopplerShift(double frequencyHz, double rangeRate) {
    return -frequencyHz * rangeRate / kSpeedOfLight;
}

double foldSigned(double angle) {
    double a = std::fmod(angle, 360.0);
    if (a > 180.0) a -= 360.0;
    if (a <= -180.0) a += 360.0;
    return a;
}

Look lookAt(const ElementSet &set, std::size_t index, const Station &station, UnixTime t,
            std::optional<double> downlinkMHz) {
    TrackedSatellite sat(set, station);
    return lookAt(sat, set, index, t, downlinkMHz);
}

Look lookAt(TrackedSatellite &sat, const ElementSet &set, std::size_t index, UnixTime t,
            std::optional<double> downlinkMHz) {
    const SatelliteRecord &r = sat.at(t);
    Look look;
    look.satellite = index;
    look.azimuth = foldAzimuth(r.Azimuth);
    look.elevation = r.Elevation;
    look.range = r.Range;
    look.rangeRate = r.RangeRate;
    if (downlinkMHz) look.dopplerShift = dopplerShift(*downlinkMHz * 1e6, r.RangeRate);
    look.subLatitude = r.SubLatitude;
    look.subLongitude = foldSigned(r.SubLongitude);
    look.height = r.Height;
    look.footprintRadius = kEquatorialRadius * r.FootprintAngle;
    look.eclipsed = r.Eclipsed != 0;
    look.visible = r.Visible != 0;
    look.orbitNumber = r.OrbitNumber;
    look.phase = r.Phase;
    look.daysFromEpoch = (t - epochTime(set)) / 86400.0;
    return look;
}

SubSolarPoint subSolarPoint(const Station &station, UnixTime t) {
    SatelliteRecord r;
    std::memset(&r, 0, sizeof r);
    r.StationLatitude = station.latitude;
    r.StationLongitude = station.longitude;
    r.StationHeight = station.height;
    PROCINIT(&r, 1);
    DayInstant d = dayInstantOf(t);
    r.NowDayNumber = d.dayNumber;
    r.NowDayFraction = d.dayFraction;
    PROCSATVEC(&r);
    return SubSolarPoint{foldSigned(r.SunDeclination), foldSigned(r.SunLongitude)};
}

}  // namespace gstation
