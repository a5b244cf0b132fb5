/*
 * azelgate_example: a host of libazelgate.
 *
 * libazelgate binds to the rotor driver libRotor.so when it is loaded, through the dynamic
 * loader's search. The example driver of driver/ is built into a directory of its own, so
 * run the host with that directory on the search path:
 *
 *     LD_LIBRARY_PATH=BUILD/examples/azelgate/driver ./BUILD/bin/azelgate_example
 *
 * It opens a handle with control, sets a position, reads it back in degrees and as A/D
 * counts, and closes the handle. With the example driver the get values are the addresses
 * of two uint16_t variables (driver/example_rotor.h); another driver may define them
 * otherwise.
 */
#include <stdint.h>
#include <stdio.h>

#include "azelgate.h"
#include "example_rotor.h"

/* Prints an export's result; nonzero when it is AZELGATE_OK. */
static int report(const char *call, uint16_t result) {
    printf("%-28s -> %u%s\n", call, result, result == AZELGATE_OK ? " (ok)" : "");
    return result == AZELGATE_OK;
}

int main(int argc, char **argv) {
    uint16_t handle = 0;
    ExampleRotorValue azimuth = 0, elevation = 0, azimuthCount = 0, elevationCount = 0;
    int ok;

    const uint16_t devices = ROTORGETNUMDEVS();

    setvbuf(stdout, NULL, _IOLBF, 0); /* results and hints in order, even through a pipe */
    printf("%-28s -> %u\n", "ROTORGETNUMDEVS", devices);
    if (devices == 0) {
        fprintf(stderr,
                "No rotor driver: libazelgate found no libRotor.so on the loader's search path.\n"
                "Run with the example driver's directory on it:\n"
                "    LD_LIBRARY_PATH=%s %s\n"
                "or install a driver system-wide (see the azelgate section of README.md).\n",
                EXAMPLE_DRIVER_DIR, argc > 0 ? argv[0] : "azelgate_example");
        return 1;
    }

    if (!report("ROTOROPEN with control", ROTOROPEN(&handle, 0, 0, 0, AZELGATE_CONTROL))) return 1;
    printf("  handle 0x%04X holds control\n", handle);

    ok = report("ROTORSETPOSITION 135, 30", ROTORSETPOSITION(handle, 135, 30, 0));
    ok = report("ROTORGETPOSITION",
                ROTORGETPOSITION(handle, (intptr_t)&azimuth, (intptr_t)&elevation)) &&
         ok;
    printf("  position: azimuth %u, elevation %u\n", azimuth, elevation);
    ok = report("ROTORGETPOSITIONAD",
                ROTORGETPOSITIONAD(handle, (intptr_t)&azimuthCount, (intptr_t)&elevationCount)) &&
         ok;
    printf("  A/D counts: azimuth %u, elevation %u\n", azimuthCount, elevationCount);

    ok = report("ROTORCLOSE", ROTORCLOSE(handle)) && ok;
    return ok ? 0 : 1;
}
