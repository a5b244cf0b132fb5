/**
 * @file rotor_driver.h
 * @brief Writing a rotor driver for azelgate.
 *
 * A driver is a shared library (libRotor.so on Linux, Rotor.dll on Windows) that exports,
 * with C linkage,
 *
 *     int32_t RotorMessage(uint16_t device, uint16_t message, intptr_t param1, intptr_t param2);
 *
 * azelgate loads it once, when azelgate itself is loaded, and unloads it after the exit work
 * (WEP or azelgate's own unload).
 * - Linux: through the dynamic loader's normal search for a bare file name (LD_LIBRARY_PATH,
 *   the directories known to ldconfig, /lib and /usr/lib; never the current directory unless
 *   LD_LIBRARY_PATH names it, as an empty element does).
 * - Windows: LoadLibraryEx with LOAD_LIBRARY_SEARCH_DEFAULT_DIRS: the application's folder,
 *   the folders added with AddDllDirectory and System32; never the current folder or PATH.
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

#if defined(_WIN32)
#define ROTOR_DRIVER_FILE "Rotor.dll" /**< the driver's file name */
/** Exports the entry from the driver. */
#define ROTOR_DRIVER_EXPORT __declspec(dllexport)
#else
#define ROTOR_DRIVER_FILE "libRotor.so" /**< the driver's file name */
/** Makes the entry visible even when the driver builds with hidden visibility. */
#define ROTOR_DRIVER_EXPORT __attribute__((visibility("default")))
#endif
#define ROTOR_DRIVER_ENTRY "RotorMessage" /**< the entry's name */

#ifdef __cplusplus
extern "C" {
#endif

/** The only device number sent. */
enum { ROTOR_DEVICE = 0 /**< device 0 */ };

/** Message numbers, with what param1 and param2 carry. */
enum {
    ROTOR_MSG_OPEN = 2,           /**< a handle took control; 0, 0 */
    ROTOR_MSG_CLOSE = 3,          /**< the control handle was closed, or at exit once for every
                                       open handle; 0, 0; the answer is ignored */
    ROTOR_MSG_SET_POSITION = 4,   /**< azimuth 0..360, elevation 0..180 (whole degrees) */
    ROTOR_MSG_GET_POSITION = 5,   /**< the caller's two values, unchanged */
    ROTOR_MSG_GET_POSITION_AD = 6 /**< the caller's two values, unchanged */
};

/** The shape of the driver's entry. */
typedef int32_t RotorMessageFunction(uint16_t device, uint16_t message, intptr_t param1,
                                     intptr_t param2);

/**
 * @brief The driver's entry; a driver defines it, azelgate finds it by name.
 * @param device always #ROTOR_DEVICE
 * @param message one of the ROTOR_MSG_* numbers
 * @param param1 see the message
 * @param param2 see the message
 * @return 0 for success; the low 16 bits reach the host
 */
ROTOR_DRIVER_EXPORT int32_t RotorMessage(uint16_t device, uint16_t message, intptr_t param1,
                                         intptr_t param2);

#ifdef __cplusplus
}
#endif

#endif /* ROTOR_DRIVER_H */
