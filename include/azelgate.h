/*
 * azelgate: numbered handles to one antenna rotor, forwarded to a rotor driver.
 *
 * When the library is loaded it binds once to the driver libRotor.so (found through the
 * dynamic loader's normal search, see rotor_driver.h). Without a driver the library still
 * loads, ROTORGETNUMDEVS returns 0 and every other export except WEP returns
 * AZELGATE_NOT_BOUND.
 *
 * One device (number 0) and up to eight open handles, 0x5200 to 0x5207. At most one open
 * handle holds control: only that handle sets the position; every open handle reads it.
 * The handle table is shared by every caller in the process and guarded, so the exports
 * may be called from several threads.
 *
 * Every export returns one of the AZELGATE_* codes below or, where a request reached the
 * driver, the low 16 bits of the driver's answer unchanged.
 */
#ifndef AZELGATE_H
#define AZELGATE_H

#include <stdint.h>

#if defined(AZELGATE_BUILD)
#define AZELGATE_API __attribute__((visibility("default")))
#else
#define AZELGATE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
    AZELGATE_OK = 0,
    AZELGATE_BAD_DEVICE = 2,      /* ROTOROPEN: the device number is not 0 */
    AZELGATE_BAD_HANDLE = 5,      /* not 0x5200..0x5207, or (except ROTORCLOSE) not open */
    AZELGATE_BAD_ARGUMENT = 11,   /* ROTOROPEN: null handle address; ROTORSETPOSITION:
                                     azimuth above 360 */
    AZELGATE_CONTROL_DENIED = 13, /* ROTOROPEN: another open handle holds control;
                                     ROTORSETPOSITION: the handle does not hold control */
    AZELGATE_NO_FREE_SLOT = 14,   /* ROTOROPEN: all eight handles are open */
    AZELGATE_NOT_BOUND = 15       /* no driver was bound when the library was loaded */
};

/* Open flags. */
enum {
    AZELGATE_REQUEST_CONTROL = 1, /* replaced by exactly AZELGATE_CONTROL: other bits dropped */
    AZELGATE_CONTROL = 2          /* take control; other bits are kept and have no effect */
};

/* Handles are AZELGATE_HANDLE_BASE plus a slot number below AZELGATE_SLOT_COUNT. */
enum { AZELGATE_HANDLE_BASE = 0x5200, AZELGATE_SLOT_COUNT = 8 };

/* Position limits in whole degrees. */
enum { AZELGATE_MAX_AZIMUTH = 360, AZELGATE_MAX_ELEVATION = 180 };

/* The number of rotor devices: 1 when the driver is bound, else 0. */
AZELGATE_API uint16_t ROTORGETNUMDEVS(void);

/* Opens a handle to device 0 and writes it to *handle. Flags holding AZELGATE_CONTROL
 * (or AZELGATE_REQUEST_CONTROL) take control, which the driver is told of (message 2);
 * its answer is then the result, and the handle is open even when the answer is nonzero.
 * On AZELGATE_* failures *handle is not written. unused1 and unused2 are not read. */
AZELGATE_API uint16_t ROTOROPEN(uint16_t *handle, uint16_t device, intptr_t unused1,
                                intptr_t unused2, uint32_t flags);

/* Closes a handle; closing a handle that is not open returns 0 and does nothing. Closing
 * the handle that holds control tells the driver (message 3) and ignores its answer. */
AZELGATE_API uint16_t ROTORCLOSE(uint16_t handle);

/* Sends a target position (message 4) through the handle that holds control. An
 * elevation above 180 is sent as 0. unused is not read. */
AZELGATE_API uint16_t ROTORSETPOSITION(uint16_t handle, uint16_t azimuth, uint16_t elevation,
                                       intptr_t unused);

/* Asks the driver for the position (message 5) or the A/D position (message 6) through any
 * open handle. value1 and value2 reach the driver bit for bit, typically the addresses of
 * the caller's variables; their meaning is the driver's. */
AZELGATE_API uint16_t ROTORGETPOSITION(uint16_t handle, intptr_t value1, intptr_t value2);
AZELGATE_API uint16_t ROTORGETPOSITIONAD(uint16_t handle, intptr_t value1, intptr_t value2);

/* Exit procedure: tells the driver of every open handle (message 3 each, in handle order),
 * closes the driver and returns 1. Runs once; afterwards the library is unbound. When it
 * was not called, the same work runs when the library is unloaded. exitType is not read. */
AZELGATE_API int16_t WEP(int16_t exitType);

#ifdef __cplusplus
}
#endif

#endif /* AZELGATE_H */
