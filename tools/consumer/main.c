/* A host as a user of the installed libraries would write it: one call into each library
 * through its installed header, checked against known answers. Exit status 0 when all agree.
 *   consumer            no rotor driver on the loader's path: 0 devices
 *   consumer rotctld    the installed rotctld driver on it: 1 device, and opening it with no
 *                       daemon listening gives the driver's "unreachable" within its bound */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* setenv, clock_gettime */
#endif
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#endif

#include "azelgate.h"
#include "kepvec.h"
#include "rig.h"
#include "rotator.h"

static int failures = 0;

static void check(int ok, const char *what) {
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) failures++;
}

/* An A/D converter that always reads count 128. */
static uint8_t read_port(void *context, uint16_t port) {
    (void)context;
    (void)port;
    return 128;
}

#if defined(_WIN32)
/* A host of the original interface finds the exports by ordinal: each must be the named one. */
static void check_ordinals(void) {
    static const struct {
        const char *dll;
        int ordinal;
        const char *name;
    } exports[] = {
        {"RIG.dll", 7, "SETFREQUENCY"},   {"RIG.dll", 16, "WEP"},
        {"KEPVEC.dll", 2, "PROCSATVEC"},  {"KEPVEC.dll", 4, "PROCSATVECMASK"},
        {"ROTATOR.dll", 2, "CHECKTRACK"}, {"ROTATOR.dll", 14, "WEP"},
        {"AZELGATE.dll", 1, "WEP"},       {"AZELGATE.dll", 13, "ROTORSETPOSITION"},
    };
    for (size_t i = 0; i < sizeof exports / sizeof exports[0]; i++) {
        HMODULE module = GetModuleHandleA(exports[i].dll);
        FARPROC byOrdinal =
            module ? GetProcAddress(module, MAKEINTRESOURCEA(exports[i].ordinal)) : NULL;
        FARPROC byName = module ? GetProcAddress(module, exports[i].name) : NULL;
        char what[96];
        snprintf(what, sizeof what, "%s ordinal %d is %s", exports[i].dll, exports[i].ordinal,
                 exports[i].name);
        check(byOrdinal != NULL && byOrdinal == byName, what);
    }
}
#endif

#if !defined(_WIN32)
/* The rotctld driver's code for "no address accepted a connection within 1 s"
 * (drivers/rotctld/rotctld_driver.h). */
enum { ROTCTLD_UNREACHABLE = 21 };

static double seconds_now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A local port that refuses connections: bound (so nobody else takes it) but never listening. */
static int refusing_port(int *fd) {
    struct sockaddr_in address;
    socklen_t length = sizeof address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    *fd = socket(AF_INET, SOCK_STREAM, 0);
    if (*fd < 0 || bind(*fd, (struct sockaddr *)&address, sizeof address) != 0 ||
        getsockname(*fd, (struct sockaddr *)&address, &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

static void check_rotctld_driver(void) {
    check(ROTORGETNUMDEVS() == 1, "the installed rotctld driver bound: 1 device");
    int fd = -1;
    const int port = refusing_port(&fd);
    check(port > 0, "a local port with no daemon");
    char setting[32];
    snprintf(setting, sizeof setting, "127.0.0.1:%d", port);
    setenv("ROTOR_ROTCTLD", setting, 1);
    uint16_t handle = 0;
    const double start = seconds_now();
    const uint16_t result = ROTOROPEN(&handle, 0, 0, 0, AZELGATE_CONTROL);
    const double took = seconds_now() - start;
    printf("ROTOROPEN with no daemon: %u after %.3f s\n", (unsigned)result, took);
    check(result == ROTCTLD_UNREACHABLE, "ROTOROPEN with no daemon: the driver's unreachable");
    check(took < 5.0, "ROTOROPEN with no daemon returns within its bound (1 s, with margin)");
    ROTORCLOSE(handle);
    if (fd >= 0) close(fd);
}
#endif

int main(int argc, char **argv) {
    check(KEPVEC_VERSION_MAJOR == 1 && RIG_VERSION_MAJOR == 1 && ROTATOR_VERSION_MAJOR == 1 &&
              AZELGATE_VERSION_MAJOR == 1,
          "version 1 headers");

    /* The ISS near its epoch of 20 January 2018, from 52 N 4.5 E. */
    SatelliteRecord sat;
    memset(&sat, 0, sizeof sat);
    sat.EpochYear = 2018;
    sat.EpochDay = 20.89688602;
    sat.DecayRate = 0.00001546;
    sat.Inclination = 51.6413;
    sat.AscendingNode = 32.2148;
    sat.Eccentricity = 0.0003418;
    sat.ArgumentOfPerigee = 313.1632;
    sat.MeanAnomaly = 161.2209;
    sat.MeanMotion = 15.54264217;
    sat.StationLatitude = 52.0;
    sat.StationLongitude = 4.5;
    sat.StationHeight = 10.0;
    check(PROCINIT(&sat, 0) == KEPVEC_OK, "PROCINIT");
    sat.NowDayNumber = 736730;
    sat.NowDayFraction = 0.25;
    check(PROCSATVEC(&sat) == KEPVEC_OK && isfinite(sat.Azimuth) && sat.Range > 300 &&
              sat.Range < 13000 && sat.Elevation >= -90 && sat.Elevation <= 90,
          "PROCSATVEC gives a look angle and a range");
    {
        /* The look angles alone, the same to the bit; the sun's fields are left alone. */
        SatelliteRecord look = sat;
        look.Azimuth = look.Elevation = look.Range = look.SunLongitude = -1000;
        check(PROCSATVECMASK(&look, KEPVEC_GROUP_LOOK) == KEPVEC_OK &&
                  memcmp(&look.Azimuth, &sat.Azimuth, sizeof sat.Azimuth) == 0 &&
                  memcmp(&look.Elevation, &sat.Elevation, sizeof sat.Elevation) == 0 &&
                  memcmp(&look.Range, &sat.Range, sizeof sat.Range) == 0 &&
                  look.SunLongitude == -1000,
              "PROCSATVECMASK gives the look angles alone, as PROCSATVEC");
    }

    RigControl rig;
    memset(&rig, 0, sizeof rig);
    rig.PortNumber = 2;
    rig.BaudIndex = 7;
    rig.RigFamily = 1;
    check(MAKEINITSTR(&rig) == RIG_OK && strcmp(rig.InitString, "COM2: 9600,N,8,1") == 0,
          "MAKEINITSTR builds \"COM2: 9600,N,8,1\"");
    check(SETFREQUENCY(&rig, 145.8, 0, 0) == RIG_FAILED, "no command on a closed port");

    RotatorPortAccess access = {NULL, read_port, NULL, NULL};
    RotatorControl control;
    memset(&control, 0, sizeof control);
    control.AzMinCount = 0;
    control.AzMaxCount = 256;
    check(ROTATORSETPORTACCESS(&access) == ROTATOR_OK && REQUESTAZIMUTHAD(&control) == ROTATOR_OK &&
              control.AzCount == 128 && control.Azimuth == 0.0,
          "REQUESTAZIMUTHAD through the host's port access");
    ROTATORSETPORTACCESS(NULL);

    if (argc > 1 && strcmp(argv[1], "rotctld") == 0) {
#if defined(_WIN32)
        check(0, "the rotctld driver is not built for Windows");
#else
        check_rotctld_driver();
#endif
    } else {
        check(ROTORGETNUMDEVS() == 0, "no rotor driver on the loader's path: 0 devices");
        uint16_t handle = 0;
        check(ROTOROPEN(&handle, 0, 0, 0, AZELGATE_CONTROL) == AZELGATE_NOT_BOUND,
              "ROTOROPEN without a driver");
    }

#if defined(_WIN32)
    check_ordinals();
#endif
    return failures == 0 ? 0 : 1;
}
