/**
 * @file kepvec.h
 * @brief kepvec: satellite and sun positions from mean orbital elements.
 *
 * The host owns a SatelliteRecord, fills its inputs, calls PROCINIT once and then
 * PROCSATVEC for every instant it wants, reading the results from the record
 * (PROCSATVECMASK computes only the output groups it is asked for).
 * The library keeps no state between calls; every derived constant lives in the
 * record. Angles cross this interface in degrees, distances in kilometres
 * (the station height in metres), times in days.
 *
 * Inputs are as element sets give them: the epoch as year plus day of the year (1.0 =
 * 1 January 0 h), DecayRate the sets' first-derivative term (half the rate of change of the
 * mean motion), angles in degrees, the mean motion in revolutions per day.
 *
 * The record layout is fixed byte for byte: packed, little-endian, IEEE doubles.
 * Bytes named host_* belong to the host and are never read or written; bytes
 * named reserved_* are never read or written either.
 *
 * Several angles come out unfolded, and hosts rely on that: a southern SunDeclination of
 * -20 degrees is delivered as 340, a Squint of 120 degrees as -240, Elevation lies in
 * [-90, 90] and SubLongitude in (-180, 180] after one fold, and an azimuth due west with
 * north exactly 0 (a station and satellite in the equator's plane) is -90.
 */
#ifndef KEPVEC_H
#define KEPVEC_H

#include <stdint.h>

/* KEPVEC_VERSION_MAJOR, _MINOR and _PATCH: the version of the library (also its SONAME / DLL
 * version), made from the project's version when it is built. */
#include "kepvec_version.h"

/** @cond INTERNAL */
#if defined(_WIN32)
#define KEPVEC_API /* exported by name and ordinal as kepvec/exports.txt lists them */
#elif defined(KEPVEC_BUILD)
#define KEPVEC_API __attribute__((visibility("default")))
#else
#define KEPVEC_API
#endif
/** @endcond */

#ifdef __cplusplus
extern "C" {
#endif

/** @name Results */
/** @{ */
#define KEPVEC_OK 0            /**< PROCINIT, PROCSATVEC: always; PROCSATVECMASK: done */
#define KEPVEC_EXIT 1          /**< WEP */
#define KEPVEC_UNKNOWN_GROUP 2 /**< PROCSATVECMASK: a bit outside KEPVEC_GROUP_ALL */
/** @} */

/**
 * @name Output groups of PROCSATVECMASK
 * Bits of its second argument, or-ed together. Every output field of PROCSATVEC belongs to
 * exactly one of the six groups from KEPVEC_GROUP_LOOK to KEPVEC_GROUP_ORBIT;
 * KEPVEC_GROUP_SHADOW names a part of KEPVEC_GROUP_SUN that can be asked for alone.
 */
/** @{ */
/** Azimuth, Elevation, Range */
#define KEPVEC_GROUP_LOOK 0x0001u
/** RangeRate */
#define KEPVEC_GROUP_RANGE_RATE 0x0002u
/** SubLongitude, SubLatitude, Height, CosSubLatitude, SinSubLatitude, CosSubLongitude,
 * SinSubLongitude */
#define KEPVEC_GROUP_SUB_POINT 0x0004u
/** Illumination (only when AttitudeMode is not 0), Eclipsed, Visible, SunDeclination,
 * SunLongitude, SunOrbitLatitude, SunOrbitLongitude; in sun-only mode SunDeclination and
 * SunLongitude */
#define KEPVEC_GROUP_SUN 0x0008u
/** FootprintAngle, SinFootprint, CosFootprint, Phase, Squint */
#define KEPVEC_GROUP_FOOTPRINT 0x0010u
/** OrbitNumber, CurrentNode, CurrentPerigee: without Kepler's equation, almost free */
#define KEPVEC_GROUP_ORBIT 0x0020u
/** Of the sun group only SunDeclination, SunLongitude, Eclipsed and Visible: the sub-solar
 * point, the earth's shadow and the flag of the satellite seen by eye, without the
 * illumination, the antenna's direction and the sun seen from the orbit plane (an eighth
 * less work than KEPVEC_GROUP_SUN); in sun-only mode SunDeclination and SunLongitude. With
 * KEPVEC_GROUP_SUN it adds nothing. */
#define KEPVEC_GROUP_SHADOW 0x0040u
/** every group: what PROCSATVEC writes */
#define KEPVEC_GROUP_ALL 0x007Fu
/** @} */

#pragma pack(push, 1)

/** The satellite record, 674 bytes; the comment of each field starts with its offset. */
typedef struct SatelliteRecord {
    uint8_t host_0[14];         /**<   0 host area */
    int32_t EpochYear;          /**<  14 full year of the epoch */
    double EpochDay;            /**<  18 day of year with fraction; fraction only after init */
    double DecayRate;           /**<  26 rev/day^2 (half of ndot); rad/day^2 after init */
    uint8_t host_34[28];        /**<  34 host area */
    double Inclination;         /**<  62 deg; rad after init */
    double AscendingNode;       /**<  70 deg; rad after init */
    double Eccentricity;        /**<  78 */
    double ArgumentOfPerigee;   /**<  86 deg; rad after init */
    double MeanAnomaly;         /**<  94 deg; rad after init */
    double MeanMotion;          /**< 102 rev/day; rad/day after init */
    double EpochOrbit;          /**< 110 revolution number at epoch */
    uint8_t host_118[2];        /**< 118 host area */
    double AttitudeLongitude;   /**< 120 deg, orbit-plane frame */
    double AttitudeLatitude;    /**< 128 deg, orbit-plane frame */
    uint8_t host_136[8];        /**< 136 host area */
    double EpochDayNumber;      /**< 144 day number of the epoch's day */
    int16_t AttitudeMode;       /**< 152 0, 3 or other: what Squint/Illumination refer to */
    int16_t PhaseUnits;         /**< 154 0: 256 units per orbit, else degrees */
    double StationLatitude;     /**< 156 deg north; rad after init */
    double StationLongitude;    /**< 164 deg east; rad after init */
    double StationHeight;       /**< 172 m; km after init */
    double NowDayNumber;        /**< 180 day number of the instant */
    double NowDayFraction;      /**< 188 fraction of that day */
    double StationUp[3];        /**< 196 zenith unit vector, earth-fixed */
    double StationEast[3];      /**< 220 east unit vector */
    double StationNorth[3];     /**< 244 north unit vector */
    double StationPosition[3];  /**< 268 km, earth-fixed */
    double StationVelocity[2];  /**< 292 km/s, x and y */
    uint8_t reserved_308[8];    /**< 308 reserved */
    double MeanMotionPerSecond; /**< 316 rad/s */
    double SemiMajorAxis;       /**< 324 km */
    double SemiMinorAxis;       /**< 332 km */
    double PrecessionConstant;  /**< 340 rad/day */
    double NodeRate;            /**< 348 rad/day */
    double PerigeeRate;         /**< 356 rad/day */
    double DragCoefficient;     /**< 364 per day */
    double Obliquity;           /**< 372 rad */
    double CosObliquity;        /**< 380 */
    double SinObliquity;        /**< 388 */
    double SunEpochDays;        /**< 396 days from the sun reference day to the epoch */
    double EpochSiderealAngle;  /**< 404 rad, not reduced */
    double EpochSunLongitude;   /**< 412 rad, not reduced */
    double EpochSunAnomaly;     /**< 420 rad, not reduced */
    double AntennaVector[3];    /**< 428 negated attitude unit vector, orbit-plane frame */
    double SinInclination;      /**< 452 */
    double CosInclination;      /**< 460 */
    double RangeRate;           /**< 468 km/s, positive when receding */
    double Squint;              /**< 476 deg */
    double Azimuth;             /**< 484 deg from north through east */
    double Elevation;           /**< 492 deg */
    double Phase;               /**< 500 whole units, see PhaseUnits */
    double Range;               /**< 508 km */
    double SubLongitude;        /**< 516 deg east */
    double SubLatitude;         /**< 524 deg, geocentric */
    double Height;              /**< 532 km above the equatorial radius */
    double Illumination;        /**< 540 percent; written only when AttitudeMode != 0 */
    double SunOrbitLatitude;    /**< 548 deg */
    double SunOrbitLongitude;   /**< 556 deg */
    double CurrentNode;         /**< 564 rad, not reduced */
    double CurrentPerigee;      /**< 572 rad, not reduced */
    double OrbitNumber;         /**< 580 */
    double FootprintAngle;      /**< 588 rad */
    double CosSubLatitude;      /**< 596 */
    double SinSubLatitude;      /**< 604 */
    double CosSubLongitude;     /**< 612 */
    double SinSubLongitude;     /**< 620 */
    double SinFootprint;        /**< 628 */
    double CosFootprint;        /**< 636 */
    int16_t Eclipsed;           /**< 644 1 in the earth's shadow, else 0 */
    int16_t Visible;            /**< 646 1 when visible by eye from the station, else 0 */
    double SunDeclination;      /**< 648 deg, sub-solar latitude */
    double SunLongitude;        /**< 656 deg, sub-solar east longitude */
    uint8_t reserved_664[8];    /**< 664 reserved */
    int16_t SunOnly;            /**< 672 copy of PROCINIT's second argument */
} SatelliteRecord;

#pragma pack(pop)

/**
 * @brief Converts the filled inputs in place and stores the station, sun and orbit
 * constants.
 *
 * Call it once after filling the inputs; it converts them in place (radians, kilometres), so
 * refill them before calling it again.
 *
 * @param record the host's record
 * @param sunOnly nonzero prepares only the station and the sun (sun-only mode)
 * @par Reads
 * The station (StationLatitude, StationLongitude, StationHeight); unless sun-only, also
 * EpochYear, EpochDay, DecayRate, Inclination, AscendingNode, Eccentricity,
 * ArgumentOfPerigee, MeanAnomaly, MeanMotion, EpochOrbit, AttitudeLongitude and
 * AttitudeLatitude.
 * @par Writes
 * SunOnly; the station fields in radians and kilometres, StationUp, StationEast,
 * StationNorth, StationPosition, StationVelocity; EpochDay (its fraction), EpochDayNumber
 * (sun-only mode first sets EpochYear and EpochDay to a fixed reference epoch of its own);
 * Obliquity with its cosine and sine, SunEpochDays, EpochSiderealAngle, EpochSunLongitude,
 * EpochSunAnomaly. Unless sun-only, also the element fields in radians and radians per day,
 * MeanMotionPerSecond, SemiMajorAxis, SemiMinorAxis, PrecessionConstant, NodeRate,
 * PerigeeRate, DragCoefficient, SinInclination, CosInclination and AntennaVector.
 * @retval KEPVEC_OK always
 * @par Blocks
 * Never; a few microseconds of arithmetic.
 */
KEPVEC_API int16_t PROCINIT(SatelliteRecord *record, int16_t sunOnly);

/**
 * @brief Computes the satellite, observer and sun quantities for one instant.
 *
 * @param record a record prepared by PROCINIT
 * @par Reads
 * NowDayNumber (the day count IntPart(365.25 y) + IntPart(30.6 (m + 1)) + d - 428, January
 * and February counted as months 13 and 14 of the year before), NowDayFraction, AttitudeMode,
 * PhaseUnits, and what PROCINIT stored.
 * @par Writes
 * Sun-only mode: SunDeclination and SunLongitude only. Otherwise RangeRate, Squint,
 * Azimuth, Elevation, Phase, Range, SubLongitude, SubLatitude, Height, Illumination (only
 * when AttitudeMode is not 0), SunOrbitLatitude, SunOrbitLongitude, CurrentNode,
 * CurrentPerigee, OrbitNumber, FootprintAngle and the sines and cosines of the sub-satellite
 * point and footprint, Eclipsed, Visible, SunDeclination and SunLongitude (every group of
 * PROCSATVECMASK). An eccentricity below 1 never puts a NaN in the record; an eccentricity
 * of 1 or more, or a NaN or infinite input, gives meaningless outputs.
 * @retval KEPVEC_OK always
 * @par Blocks
 * Never. Kepler's equation is iterated at most 100000 times, then bisected: well under a
 * microsecond for ordinary orbits, a few milliseconds at worst (eccentricities next to 1).
 */
KEPVEC_API int16_t PROCSATVEC(SatelliteRecord *record);

/**
 * @brief Computes for one instant only the output groups asked for, each exactly as
 * PROCSATVEC computes it.
 *
 * Every field of the groups asked for comes out bit for bit as PROCSATVEC writes it for the
 * same record and instant; the fields of the other groups, and every other byte of the
 * record, keep what they held. What a group needs of another is worked out inside and not
 * stored: the sun group uses the satellite's position and elevation, the squint the line of
 * sight. PROCSATVEC itself is this call with KEPVEC_GROUP_ALL. A pass search, for one,
 * samples with KEPVEC_GROUP_LOOK and asks for the rest only at the moments it reports.
 *
 * @param record a record prepared by PROCINIT
 * @param groups KEPVEC_GROUP_* bits, or-ed; 0 writes nothing
 * @par Reads
 * What PROCSATVEC reads.
 * @par Writes
 * The fields of the groups asked for (see the groups above), as PROCSATVEC writes them:
 * Illumination only when AttitudeMode is not 0; in sun-only mode SunDeclination and
 * SunLongitude when KEPVEC_GROUP_SUN or KEPVEC_GROUP_SHADOW is asked for, and nothing else.
 * @retval KEPVEC_OK the groups asked for are written
 * @retval KEPVEC_UNKNOWN_GROUP a bit outside KEPVEC_GROUP_ALL is set (a group this version
 * does not know); nothing is written
 * @par Blocks
 * Never, and never longer than PROCSATVEC: any group that needs the satellite's position
 * iterates Kepler's equation as PROCSATVEC does; KEPVEC_GROUP_ORBIT alone does not.
 */
KEPVEC_API int16_t PROCSATVECMASK(SatelliteRecord *record, uint16_t groups);

/**
 * @brief Exit procedure.
 * @param exitType not read
 * @par Reads
 * Nothing. @par Writes
 * Nothing.
 * @retval KEPVEC_EXIT always
 * @par Blocks
 * Never.
 */
KEPVEC_API int16_t WEP(int16_t exitType);

#ifdef __cplusplus
}
#endif

/** @cond INTERNAL */
/* The layout, checked by the compiler of every host. */
#ifdef __cplusplus
#include <cstddef>
#define KEPVEC_AT(field, pos) \
    static_assert(offsetof(SatelliteRecord, field) == (pos), #field " offset")
#else
#include <stddef.h>
#define KEPVEC_AT(field, pos) \
    _Static_assert(offsetof(SatelliteRecord, field) == (pos), #field " offset")
#endif
KEPVEC_AT(host_0, 0);
KEPVEC_AT(EpochYear, 14);
KEPVEC_AT(EpochDay, 18);
KEPVEC_AT(DecayRate, 26);
KEPVEC_AT(host_34, 34);
KEPVEC_AT(Inclination, 62);
KEPVEC_AT(AscendingNode, 70);
KEPVEC_AT(Eccentricity, 78);
KEPVEC_AT(ArgumentOfPerigee, 86);
KEPVEC_AT(MeanAnomaly, 94);
KEPVEC_AT(MeanMotion, 102);
KEPVEC_AT(EpochOrbit, 110);
KEPVEC_AT(host_118, 118);
KEPVEC_AT(AttitudeLongitude, 120);
KEPVEC_AT(AttitudeLatitude, 128);
KEPVEC_AT(host_136, 136);
KEPVEC_AT(EpochDayNumber, 144);
KEPVEC_AT(AttitudeMode, 152);
KEPVEC_AT(PhaseUnits, 154);
KEPVEC_AT(StationLatitude, 156);
KEPVEC_AT(StationLongitude, 164);
KEPVEC_AT(StationHeight, 172);
KEPVEC_AT(NowDayNumber, 180);
KEPVEC_AT(NowDayFraction, 188);
KEPVEC_AT(StationUp, 196);
KEPVEC_AT(StationEast, 220);
KEPVEC_AT(StationNorth, 244);
KEPVEC_AT(StationPosition, 268);
KEPVEC_AT(StationVelocity, 292);
KEPVEC_AT(reserved_308, 308);
KEPVEC_AT(MeanMotionPerSecond, 316);
KEPVEC_AT(SemiMajorAxis, 324);
KEPVEC_AT(SemiMinorAxis, 332);
KEPVEC_AT(PrecessionConstant, 340);
KEPVEC_AT(NodeRate, 348);
KEPVEC_AT(PerigeeRate, 356);
KEPVEC_AT(DragCoefficient, 364);
KEPVEC_AT(Obliquity, 372);
KEPVEC_AT(CosObliquity, 380);
KEPVEC_AT(SinObliquity, 388);
KEPVEC_AT(SunEpochDays, 396);
KEPVEC_AT(EpochSiderealAngle, 404);
KEPVEC_AT(EpochSunLongitude, 412);
KEPVEC_AT(EpochSunAnomaly, 420);
KEPVEC_AT(AntennaVector, 428);
KEPVEC_AT(SinInclination, 452);
KEPVEC_AT(CosInclination, 460);
KEPVEC_AT(RangeRate, 468);
KEPVEC_AT(Squint, 476);
KEPVEC_AT(Azimuth, 484);
KEPVEC_AT(Elevation, 492);
KEPVEC_AT(Phase, 500);
KEPVEC_AT(Range, 508);
KEPVEC_AT(SubLongitude, 516);
KEPVEC_AT(SubLatitude, 524);
KEPVEC_AT(Height, 532);
KEPVEC_AT(Illumination, 540);
KEPVEC_AT(SunOrbitLatitude, 548);
KEPVEC_AT(SunOrbitLongitude, 556);
KEPVEC_AT(CurrentNode, 564);
KEPVEC_AT(CurrentPerigee, 572);
KEPVEC_AT(OrbitNumber, 580);
KEPVEC_AT(FootprintAngle, 588);
KEPVEC_AT(CosSubLatitude, 596);
KEPVEC_AT(SinSubLatitude, 604);
KEPVEC_AT(CosSubLongitude, 612);
KEPVEC_AT(SinSubLongitude, 620);
KEPVEC_AT(SinFootprint, 628);
KEPVEC_AT(CosFootprint, 636);
KEPVEC_AT(Eclipsed, 644);
KEPVEC_AT(Visible, 646);
KEPVEC_AT(SunDeclination, 648);
KEPVEC_AT(SunLongitude, 656);
KEPVEC_AT(reserved_664, 664);
KEPVEC_AT(SunOnly, 672);
#undef KEPVEC_AT
#ifdef __cplusplus
static_assert(sizeof(SatelliteRecord) == 674, "SatelliteRecord size");
#else
_Static_assert(sizeof(SatelliteRecord) == 674, "SatelliteRecord size");
#endif

/** @endcond */

#endif /* KEPVEC_H */
