/*
 * kepvec_example: the smallest useful host of libkepvec.
 *
 * Takes a built-in two-line element set (FOX-1B, AO-91, January 2018) and a built-in
 * station, fills a SatelliteRecord, calls PROCINIT once, looks for the first pass over the
 * station minute by minute with PROCSATVECMASK (the look angles alone, which is all the
 * search reads), and prints what the station sees at the epoch and through that pass from
 * PROCSATVEC: azimuth, elevation, range and range rate, the sub-satellite point, the
 * sub-solar point, and whether the satellite is eclipsed or visible by eye.
 *
 * The library delivers some angles unfolded (a declination of -20 degrees comes out as
 * 340); a host folds them for display, as fold180() does here.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kepvec.h"

static const char kName[] = "FOX-1B (AO-91)";
static const char kLine1[] =
    "1 43017U 17073E   18020.28504858  .00001036  00000-0  86507-4 0  9994";
static const char kLine2[] =
    "2 43017  97.6978 317.6896 0261398  33.3164 328.4197 14.77849542  9264";

/* The station: latitude and longitude in degrees (north and east positive), metres. */
static const double kStationLatitude = 52.16;
static const double kStationLongitude = 4.49;
static const double kStationHeight = 10.0;

/* Columns from..to (1-based, inclusive) of an element-set line, as a number. */
static double column(const char *line, int from, int to) {
    char text[32];
    size_t n = (size_t)(to - from + 1);
    if (n >= sizeof text) n = sizeof text - 1;
    memcpy(text, line + from - 1, n);
    text[n] = '\0';
    return strtod(text, NULL);
}

/* Day count of a calendar date, by the same rule the library uses (year, 1, 0 is the
 * day before 1 January). */
static double day_number(int year, int month, int day) {
    if (month <= 2) {
        year -= 1;
        month += 12;
    }
    return (double)((long)(year * 365.25) + (long)((month + 1) * 30.6) + day - 428);
}

/* An angle in degrees folded into (-180, 180]. */
static double fold180(double degrees) {
    while (degrees > 180)
        degrees -= 360;
    while (degrees <= -180)
        degrees += 360;
    return degrees;
}

static void fill(SatelliteRecord *sat) {
    int year2 = (int)column(kLine1, 19, 20);
    memset(sat, 0, sizeof *sat);
    sat->EpochYear = year2 < 57 ? 2000 + year2 : 1900 + year2;
    sat->EpochDay = column(kLine1, 21, 32);
    sat->DecayRate = column(kLine1, 34, 43); /* the set's first derivative term, n-dot / 2 */
    sat->Inclination = column(kLine2, 9, 16);
    sat->AscendingNode = column(kLine2, 18, 25);
    sat->Eccentricity = column(kLine2, 27, 33) * 1e-7;
    sat->ArgumentOfPerigee = column(kLine2, 35, 42);
    sat->MeanAnomaly = column(kLine2, 44, 51);
    sat->MeanMotion = column(kLine2, 53, 63);
    sat->EpochOrbit = column(kLine2, 64, 68);
    sat->AttitudeMode = 0; /* squint against the radius vector; no illumination */
    sat->PhaseUnits = 0;   /* 256 phase units per orbit */
    sat->StationLatitude = kStationLatitude;
    sat->StationLongitude = kStationLongitude;
    sat->StationHeight = kStationHeight;
}

/* Sets the instant `minutes` after the epoch. */
static void set_instant(SatelliteRecord *sat, double minutes) {
    double instant = sat->EpochDayNumber + sat->EpochDay + minutes / 1440.0;
    double whole = (double)(long)instant;
    sat->NowDayNumber = whole;
    sat->NowDayFraction = instant - whole;
}

/* Computes every output for `minutes` after the epoch. */
static void compute_at(SatelliteRecord *sat, double minutes) {
    set_instant(sat, minutes);
    PROCSATVEC(sat);
}

static void print_row(const SatelliteRecord *sat, int year) {
    int dayOfYear = (int)(sat->NowDayNumber - day_number(year, 1, 0));
    int second = (int)(sat->NowDayFraction * 86400.0 + 0.5);
    printf(
        "%03d  %02d:%02d:%02d  %7.2f  %7.2f  %8.1f %6.3f  %7.2f %7.2f  %5.0f  %7.2f %7.2f  %5d "
        "%7d\n",
        dayOfYear, second / 3600, second / 60 % 60, second % 60, sat->Azimuth, sat->Elevation,
        sat->Range, sat->RangeRate, fold180(sat->SubLatitude), fold180(sat->SubLongitude),
        sat->Phase, fold180(sat->SunDeclination), fold180(sat->SunLongitude), sat->Eclipsed,
        sat->Visible);
}

int main(void) {
    SatelliteRecord sat;
    const int year = 2018;
    int minute, rise = -1;

    fill(&sat);
    PROCINIT(&sat, 0);

    printf("%s, epoch %d day %.8f; station %.2f N %.2f E, %.0f m\n\n", kName, year,
           column(kLine1, 21, 32), kStationLatitude, kStationLongitude, kStationHeight);
    printf(
        "day  time      azimuth elevation   range   rate   sub-lat sub-lon  phase"
        "  sun-lat sun-lon eclipsed visible\n");
    printf(
        "     UTC           deg      deg       km    km/s     deg     deg   /256"
        "     deg     deg\n");

    /* At the epoch, then through the first pass over the station within a day. */
    compute_at(&sat, 0);
    print_row(&sat, year);
    for (minute = 1; minute < 1440 && rise < 0; ++minute) {
        set_instant(&sat, minute);
        PROCSATVECMASK(&sat, KEPVEC_GROUP_LOOK); /* Azimuth, Elevation, Range; no more */
        if (sat.Elevation >= 0) rise = minute;
    }
    if (rise < 0) {
        printf("no pass within a day of the epoch\n");
        return 0;
    }
    printf("first pass:\n");
    for (minute = rise - 1; minute <= rise + 20; minute += 1) {
        compute_at(&sat, minute);
        print_row(&sat, year);
        if (minute > rise && sat.Elevation < 0) break;
    }
    return 0;
}
