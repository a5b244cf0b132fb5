/*
 * rig_example: a host of librig.
 *
 *     rig_example PORT FAMILY SPEED FREQUENCY_MHZ [ADDRESS]
 *
 * Builds the port description with MAKEINITSTR, opens the port with INITRIGCONTROL, sets
 * VFO A to the frequency with SETFREQUENCY, reads it back with GETFREQUENCY and closes the
 * port with STOPRIGCONTROL, printing every result. Port COMn is the device named by the
 * environment variable RIG_COMn, else /dev/ttyS<n-1>; rig_emulator puts an emulated
 * transceiver on a pseudo-terminal for trying it without one.
 */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rig.h"

/* VFO A on the sub band, without selecting a band: what both families understand. */
enum { kVfoA = 0, kNoBandSelect = 0 };

static void usage(const char *program) {
    fprintf(stderr,
            "usage: %s PORT FAMILY SPEED FREQUENCY_MHZ [ADDRESS]\n"
            "  PORT     1..4 for COM1..COM4 (64..162 for COM1..COM99)\n"
            "  FAMILY   1 framed binary (FE FE ... FD), 4 ASCII (';'-terminated)\n"
            "  SPEED    0..8 for 110 150 300 600 1200 2400 4800 9600 19200 bit/s\n"
            "  ADDRESS  bus address of a framed transceiver (default 0x58)\n"
            "Port COMn is the device named by $RIG_COMn, else /dev/ttyS<n-1>:\n"
            "  RIG_COM1=/dev/ttyUSB0 %s 1 4 7 14.074\n"
            "No transceiver at hand? Start the emulator in another terminal; it prints the\n"
            "pseudo-terminal to use:\n"
            "  ./BUILD/bin/rig_emulator ascii\n"
            "  RIG_COM1=/dev/pts/N %s 1 4 7 14.074\n"
            "or run both in one go (the emulator sets RIG_COM1 for the command):\n"
            "  ./BUILD/bin/rig_emulator framed %s 1 1 8 145.8\n",
            program, program, program, program);
}

/* A whole number that fits int16_t, in decimal or 0x hexadecimal. */
static int parse_int16(const char *text, int16_t *value) {
    char *end = NULL;
    long parsed;
    errno = 0;
    parsed = strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || parsed < INT16_MIN || parsed > INT16_MAX)
        return 0;
    *value = (int16_t)parsed;
    return 1;
}

static int parse_double(const char *text, double *value) {
    char *end = NULL;
    errno = 0;
    *value = strtod(text, &end);
    return errno == 0 && end != text && *end == '\0';
}

/* What a negative CommId after a failed open means (rig.h). */
static const char *comm_error(int code) {
    switch (code) {
        case -1:
            return "no such port: the device is missing or not a terminal";
        case -2:
            return "the port is in use by another program";
        case -4:
            return "the descriptor does not fit CommId";
        case -5:
            return "the line settings could not be applied";
        case -10:
            return "device error, e.g. permission denied (is the user in group dialout?)";
        case -11:
            return "unsupported number of data bits";
        case -12:
            return "unsupported speed";
        default:
            return "unknown error";
    }
}

int main(int argc, char **argv) {
    const char *program = argc > 0 ? argv[0] : "rig_example";
    RigControl rig;
    double frequency = 0;
    char variable[16], device[256];
    int16_t port = 0, family = 0, speed = 0, address = 0x58, result;
    int failed = 0, silent = 0;

    setvbuf(stdout, NULL, _IOLBF, 0); /* results and hints in order, even through a pipe */
    if (argc < 5 || argc > 6 || !parse_int16(argv[1], &port) || !parse_int16(argv[2], &family) ||
        !parse_int16(argv[3], &speed) || !parse_double(argv[4], &frequency) ||
        (argc == 6 && !parse_int16(argv[5], &address))) {
        usage(program);
        return 2;
    }

    /* A zero-filled record with the five inputs. */
    memset(&rig, 0, sizeof rig);
    rig.PortNumber = port;
    rig.RigFamily = family;
    rig.BaudIndex = speed;
    rig.RigAddress = address;
    rig.RigModel = 0;

    result = MAKEINITSTR(&rig);
    printf("MAKEINITSTR        -> %d  PortName \"%s\"  InitString \"%s\"\n", result, rig.PortName,
           rig.InitString);
    if (result != 0) {
        fprintf(stderr, "invalid port number, family or speed index\n");
        usage(program);
        return 2;
    }
    /* The device the library will open for this port. */
    snprintf(variable, sizeof variable, "RIG_%s", rig.PortName);
    if (getenv(variable) != NULL) {
        snprintf(device, sizeof device, "%s", getenv(variable));
        printf("device             %s (from %s)\n", device, variable);
    } else {
        snprintf(device, sizeof device, "/dev/ttyS%d", atoi(rig.PortName + 3) - 1);
        printf("device             %s (%s is not set)\n", device, variable);
    }

    result = INITRIGCONTROL(&rig);
    printf("INITRIGCONTROL     -> %d  PortOpen %d  CommId %d\n", result, rig.PortOpen, rig.CommId);
    if (rig.PortOpen == 0) {
        fprintf(stderr,
                "could not open %s: %s\n"
                "Set %s to the transceiver's serial device, or try the emulator:\n"
                "  ./BUILD/bin/rig_emulator %s %s 1 %s %s %s\n",
                rig.PortName, comm_error(rig.CommId), variable, family == 1 ? "framed" : "ascii",
                program, argv[2], argv[3], argv[4]);
        return 1;
    }
    failed |= result != 0;

    result = SETFREQUENCY(&rig, frequency, kVfoA, kNoBandSelect);
    printf("SETFREQUENCY       -> %d  %.6f MHz on VFO A\n", result, frequency);
    silent |= result != 0;

    result = GETFREQUENCY(&rig, kVfoA, kNoBandSelect);
    printf("GETFREQUENCY       -> %d  Frequency %.6f MHz\n", result, rig.Frequency);
    silent |= result != 0;

    failed |= silent;
    if (silent)
        fprintf(stderr,
                "The transceiver did not answer on %s: check its family, speed and address\n"
                "(framed family), the cable and that it is switched on.\n",
                device);

    result = STOPRIGCONTROL(&rig);
    printf("STOPRIGCONTROL     -> %d  PortOpen %d\n", result, rig.PortOpen);
    failed |= result != 0;
    return failed ? 1 : 0;
}
