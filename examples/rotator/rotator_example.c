/*
 * rotator_example: a host of librotator that brings its own port access.
 *
 * Instead of the machine's I/O ports (which need root), every port access of the library
 * goes through the functions below, installed with ROTATORSETPORTACCESS: a simulated 8-bit
 * A/D converter on a control/data port pair and two motors that turn while their direction
 * line is set. The program fills a RotatorControl with a calibration, reads both axes,
 * tracks to a target with CHECKTRACK, reads again, and then sends the same angles to a
 * FODTRACK controller on a parallel port whose writes it only logs.
 *
 * Runs with no arguments and no hardware.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "rotator.h"

/* The A/D interface: control port, data port. */
enum { kControlPort = 0x300, kDataPort = 0x301 };
/* A control byte with bit 0x20 strobes the converter's select; bit 0x40 then picks the
 * azimuth, else the elevation. */
enum { kSelectStrobe = 0x20, kSelectAzimuth = 0x40 };
/* Direction lines on the control port: azimuth 4 up, 8 down; elevation 1 up, 2 down. */
enum { kAzimuthUp = 4, kAzimuthDown = 8, kElevationUp = 1, kElevationDown = 2 };

/* One motor and the potentiometer on its axis: what the converter reads, 0 to 255. */
typedef struct Motor {
    int count;
    long moves;
} Motor;

typedef struct Station {
    uint8_t control; /* last byte written to the control port */
    int azimuthSelected;
    Motor azimuth;
    Motor elevation;
} Station;

/* A motor moves one count on every port access that finds its line set (up or down, not
 * both), up to its end stops at 0 and 255. */
static void drive(Motor *motor, uint8_t control, uint8_t up, uint8_t down) {
    int step = ((control & up) != 0) - ((control & down) != 0);
    if (step == 0 || motor->count + step < 0 || motor->count + step > 255) return;
    motor->count += step;
    ++motor->moves;
}

static void tick(Station *station) {
    drive(&station->azimuth, station->control, kAzimuthUp, kAzimuthDown);
    drive(&station->elevation, station->control, kElevationUp, kElevationDown);
}

static uint8_t station_read(void *context, uint16_t port) {
    Station *station = context;
    tick(station);
    if (port != kDataPort) return 0xFF; /* nothing else on the bus */
    return (uint8_t)(station->azimuthSelected ? station->azimuth.count : station->elevation.count);
}

static void station_write(void *context, uint16_t port, uint8_t value) {
    Station *station = context;
    tick(station);
    if (port != kControlPort) return;
    station->control = value;
    if (value & kSelectStrobe) station->azimuthSelected = (value & kSelectAzimuth) != 0;
}

/* The parallel port for the FODTRACK controller: every write is kept and printed later. */
typedef struct PortLog {
    struct {
        uint16_t port;
        uint8_t value;
    } writes[32];
    int count;
} PortLog;

static void log_write(void *context, uint16_t port, uint8_t value) {
    PortLog *log = context;
    if (log->count < (int)(sizeof log->writes / sizeof log->writes[0])) {
        log->writes[log->count].port = port;
        log->writes[log->count].value = value;
    }
    ++log->count;
}

static void print_reading(const char *when, RotatorControl *control) {
    REQUESTAZIMUTHAD(control);
    REQUESTELEVATIONAD(control);
    printf("%-7s azimuth %6.1f deg (count %3u)   elevation %5.1f deg (count %3u)\n", when,
           control->Azimuth, control->AzCount, control->Elevation, control->ElCount);
}

int main(void) {
    Station station = {0, 0, {130, 0}, {20, 0}};
    RotatorPortAccess stationAccess = {&station, station_read, station_write, NULL};
    PortLog log = {{{0, 0}}, 0};
    RotatorPortAccess logAccess = {&log, NULL, log_write, NULL};
    RotatorControl control;
    AzElCommand command;
    int16_t result;
    int i;

    ROTATORSETPORTACCESS(&stationAccess);

    /* The calibration: azimuth counts 10..250 span one turn from 180 degrees (south)
     * through west, north and east back to south; elevation counts 20..200 span 0..90. */
    memset(&control, 0, sizeof control);
    control.ControlPort = kControlPort;
    control.DataPort = kDataPort;
    control.AzMinCount = 10;
    control.AzMaxCount = 250;
    control.ElMinCount = 20;
    control.ElMaxCount = 200;

    print_reading("before", &control);

    control.AzTarget = 135.0;
    control.ElTarget = 30.0;
    printf("CHECKTRACK to azimuth %.1f, elevation %.1f\n", control.AzTarget, control.ElTarget);
    result = CHECKTRACK(&control);
    printf(
        "CHECKTRACK returned %d (%s): AzDone %d, ElDone %d, direction bits %u; "
        "the motors moved %ld and %ld counts\n",
        result, result == ROTATOR_TRACK_ARRIVED ? "arrived" : "gave up", control.AzDone,
        control.ElDone, control.DirectionBits, station.azimuth.moves, station.elevation.moves);

    print_reading("after", &control);

    /* The same angles to a FODTRACK controller on LPT1's data register 0x378 (its control
     * register is 0x37A), through a port access that only logs. */
    ROTATORSETPORTACCESS(&logAccess);
    command.BasePort = 0x378;
    command.Azimuth = 135.0;
    command.Elevation = 30.0;
    SETFODTRACKAZEL(&command);
    printf("SETFODTRACKAZEL sent azimuth %.0f, elevation %.0f as %d writes:\n", command.Azimuth,
           command.Elevation, log.count);
    for (i = 0; i < log.count && i < (int)(sizeof log.writes / sizeof log.writes[0]); ++i)
        printf("  port 0x%03X <- 0x%02X\n", log.writes[i].port, log.writes[i].value);

    ROTATORSETPORTACCESS(NULL); /* back to the machine's own ports */
    return result == ROTATOR_TRACK_ARRIVED ? 0 : 1;
}
