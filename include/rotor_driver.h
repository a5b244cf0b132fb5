/*
 * Writing a rotor driver for azelgate.
 *
 * A driver is a shared library named libRotor.so that exports, with C linkage,
 *
 *     int32_t RotorMessage(uint16_t device, uint16_t message, intptr_t param1, intptr_t param2);
 *
 * azelgate loads it once, when azelgate itself is loaded, through the dynamic loader's
 * normal search for a bare file name (LD_LIBRARY_PATH, the directories known to ldconfig,
 * /lib and /usr/lib; never the current directory unless LD_LIBRARY_PATH names it, as an
 * empty element does), and
 * unloads it after the exit work (WEP or azelgate's own unload).
 *
 * Every call carries device 0 and one of the ROTOR_MSG_* numbers below; no other number is
 * sent. azelgate serialises the calls: RotorMessage never runs on two threads at once, and it
 * must not call back into azelgate. The answer's low 16 bits become the result of the
 * export that sent the message (except for ROTOR_MSG_CLOSE, whose answer is ignored), so a
 * driver should answer 0 for success and avoid azelgate's own codes 2, 5, 11, 13, 14, 15
 * for its failures.
 */
#ifndef ROTOR_DRIVER_H
#define ROTOR_DRIVER_H

#include <stdint.h>

#define ROTOR_DRIVER_FILE "libRotor.so"
#define ROTOR_DRIVER_ENTRY "RotorMessage"

/* Makes the entry visible even when the driver builds with hidden visibility. */
#define ROTOR_DRIVER_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The only device number sent. */
enum { ROTOR_DEVICE = 0 };

/* Message numbers, with what param1 and param2 carry. */
enum {
    ROTOR_MSG_OPEN = 2,           /* a handle took control; 0, 0 */
    ROTOR_MSG_CLOSE = 3,          /* the control handle was closed, or at exit once for every
                                     open handle; 0, 0; the answer is ignored */
    ROTOR_MSG_SET_POSITION = 4,   /* azimuth 0..360, elevation 0..180 (whole degrees) */
    ROTOR_MSG_GET_POSITION = 5,   /* the caller's two values, unchanged */
    ROTOR_MSG_GET_POSITION_AD = 6 /* the caller's two values, unchanged */
};

typedef int32_t RotorMessageFunction(uint16_t device, uint16_t message, intptr_t param1,
                                     intptr_t param2);

/* The driver's entry; a driver defines it, azelgate finds it by name. */
ROTOR_DRIVER_EXPORT int32_t RotorMessage(uint16_t device, uint16_t message, intptr_t param1,
                                         intptr_t param2);

#ifdef __cplusplus
}
#endif

#endif /* ROTOR_DRIVER_H */
