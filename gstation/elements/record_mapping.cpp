// The one place where element sets, stations and instants become record fields.
#include "elements/record_mapping.h"

#include <cmath>
#include <cstring>

namespace gstation {

int dayNumber(int year, int month, int day) {
    if (month <= 2) {
        year -= 1;
        month += 12;
    }
    double years = std::trunc(year * 365.25);
    double months = std::trunc((month + 1) * 30.6);
    double sum = years + months + day - 428;
    return static_cast<int>(std::trunc(sum));
}

DayInstant dayInstantOf(UnixTime t) {
    double days = std::floor(t / 86400.0);
    CivilDate date = civilFromDays(static_cast<std::int64_t>(days));
    double fraction = (t - days * 86400.0) / 86400.0;
    return DayInstant{static_cast<double>(dayNumber(date.year, date.month, date.day)), fraction};
}

UnixTime epochTime(const ElementSet &set) {
    std::int64_t jan0 = daysFromCivil(CivilDate{set.epochYear, 1, 1}) - 1;
    return (static_cast<double>(jan0) + set.epochDay) * 86400.0;
}

SatelliteRecord satelliteRecordFor(const ElementSet &set, const Station &station) {
    SatelliteRecord r;
    std::memset(&r, 0, sizeof r);
    r.EpochYear = set.epochYear;
    r.EpochDay = set.epochDay;
    r.DecayRate = set.meanMotionDot2;  // the field already holds half the derivative
    r.Inclination = set.inclination;
    r.AscendingNode = set.ascendingNode;
    r.Eccentricity = set.eccentricity;
    r.ArgumentOfPerigee = set.argumentOfPerigee;
    r.MeanAnomaly = set.meanAnomaly;
    r.MeanMotion = set.meanMotion;
    r.EpochOrbit = set.revolutionNumber;
    r.AttitudeLongitude = 0.0;
    r.AttitudeLatitude = 0.0;
    r.AttitudeMode = 0;
    r.PhaseUnits = 0;
    r.StationLatitude = station.latitude;
    r.StationLongitude = station.longitude;
    r.StationHeight = station.height;
    return r;
}

TrackedSatellite::TrackedSatellite(const ElementSet &set, const Station &station)
    : record_(satelliteRecordFor(set, station)) {
    PROCINIT(&record_, 0);
}

const SatelliteRecord &TrackedSatellite::at(UnixTime t, std::uint16_t groups) {
    // The day number of the day last asked for is kept: most instants follow on the same day.
    double days = std::floor(t / 86400.0);
    if (days != cachedDay_) {
        cachedDay_ = days;
        cachedDayNumber_ = dayInstantOf(days * 86400.0).dayNumber;
    }
    record_.NowDayNumber = cachedDayNumber_;
    record_.NowDayFraction = (t - days * 86400.0) / 86400.0;
    ++calls_;
    if (groups == KEPVEC_GROUP_ALL) {
        PROCSATVEC(&record_);
    } else {
        PROCSATVECMASK(&record_, groups);
    }
    return record_;
}

}  // namespace gstation
