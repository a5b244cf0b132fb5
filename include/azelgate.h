/**
 * @file azelgate.h
 * @brief azelgate: numbered handles to one antenna rotor, forwarded to a rotor driver.
 *
 * When the library is loaded it binds once to the rotor driver (rotor_driver.h): libRotor.so
 * through the dynamic loader's normal search on Linux, Rotor.dll from the application's and
 * the system's folders (never the current folder) on Windows. Without a driver the library
 * still loads, ROTORGETNUMDEVS returns 0 and every other export except WEP returns
 * #AZELGATE_NOT_BOUND.
 *
 * One device (number 0) and up to eight open handles, 0x5200 to 0x5207. At most one open
 * handle holds control: only that handle sets the position; every open handle reads it.
 * The handle table is shared by every caller in the process and guarded, so the exports
 * may be called from several threads; calls into the driver are serialised.
 *
 * Every export returns one of the AZELGATE_* codes below or, where a request reached the
 * driver, the low 16 bits of the driver's answer unchanged.
 *
 * @par Waits
 * None of the library's own. An export waits for the handle table's lock, held by another
 * thread for at most one call into the driver, and for the driver's answer; how long the
 * driver takes is the driver's.
 */
#ifndef AZELGATE_H
#define AZELGATE_H

#include <stdint.h>

/* AZELGATE_VERSION_MAJOR, _MINOR and _PATCH: the version of the library (also its SONAME / DLL
 * version), made from the project's version when it is built. */
#include "azelgate_version.h"

/** @cond INTERNAL */
#if defined(_WIN32)
#define AZELGATE_API /* exported by name and ordinal as azelgate/exports.txt lists them */
#elif defined(AZELGATE_BUILD)
#define AZELGATE_API __attribute__((visibility("default")))
#else
#define AZELGATE_API
#endif
/** @endcond */

#ifdef __cplusplus
extern "C" {
#endif

/** Result codes. */
enum {
    AZELGATE_OK = 0,              /**< success */
    AZELGATE_BAD_DEVICE = 2,      /**< ROTOROPEN: the device number is not 0 */
    AZELGATE_BAD_HANDLE = 5,      /**< not 0x5200..0x5207, or (except ROTORCLOSE) not open */
    AZELGATE_BAD_ARGUMENT = 11,   /**< ROTOROPEN: null handle address; ROTORSETPOSITION:
                                       azimuth above 360 */
    AZELGATE_CONTROL_DENIED = 13, /**< ROTOROPEN: another open handle holds control;
                                       ROTORSETPOSITION: the handle does not hold control */
    AZELGATE_NO_FREE_SLOT = 14,   /**< ROTOROPEN: all eight handles are open */
    AZELGATE_NOT_BOUND = 15,      /**< no driver was bound when the library was loaded */
    AZELGATE_EXIT = 1             /**< WEP */
};

/** Open flags. */
enum {
    AZELGATE_REQUEST_CONTROL = 1, /**< replaced by exactly AZELGATE_CONTROL: other bits dropped */
    AZELGATE_CONTROL = 2          /**< take control; other bits are kept and have no effect */
};

/** Handles are AZELGATE_HANDLE_BASE plus a slot number below AZELGATE_SLOT_COUNT. */
enum {
    AZELGATE_HANDLE_BASE = 0x5200, /**< the first handle */
    AZELGATE_SLOT_COUNT = 8        /**< handles open at once */
};

/** Position limits in whole degrees. */
enum {
    AZELGATE_MAX_AZIMUTH = 360,  /**< a larger azimuth is refused */
    AZELGATE_MAX_ELEVATION = 180 /**< a larger elevation is sent as 0 */
};

/**
 * @brief The number of rotor devices.
 * @par Reads
 * The binding. @par Writes
 * Nothing.
 * @return 1 when the driver is bound, else 0
 * @par Blocks
 * On the table's lock only.
 */
AZELGATE_API uint16_t ROTORGETNUMDEVS(void);

/**
 * @brief Opens a handle to device 0.
 *
 * Flags holding AZELGATE_CONTROL (or AZELGATE_REQUEST_CONTROL) take control, which the
 * driver is told of (ROTOR_MSG_OPEN); its answer is then the result, and the handle is open
 * even when the answer is nonzero.
 * @param handle where the handle is written
 * @param device must be 0
 * @param unused1 not read
 * @param unused2 not read
 * @param flags AZELGATE_CONTROL or AZELGATE_REQUEST_CONTROL to take control
 * @par Reads
 * The handle table.
 * @par Writes
 * *handle (not on AZELGATE_* failures), a slot of the table.
 * @retval AZELGATE_OK open
 * @retval AZELGATE_BAD_DEVICE device is not 0
 * @retval AZELGATE_BAD_ARGUMENT handle is NULL
 * @retval AZELGATE_CONTROL_DENIED control asked for while another handle holds it
 * @retval AZELGATE_NO_FREE_SLOT eight handles are open
 * @retval AZELGATE_NOT_BOUND no driver
 * @return otherwise the driver's answer to ROTOR_MSG_OPEN (low 16 bits)
 * @par Blocks
 * On the table's lock and, with control, one driver call.
 */
AZELGATE_API uint16_t ROTOROPEN(uint16_t *handle, uint16_t device, intptr_t unused1,
                                intptr_t unused2, uint32_t flags);

/**
 * @brief Closes a handle.
 *
 * Closing the handle that holds control tells the driver (ROTOR_MSG_CLOSE) and ignores its
 * answer.
 * @param handle an open handle
 * @par Reads
 * The handle table. @par Writes
 * The handle's slot.
 * @retval AZELGATE_OK closed, or was not open (nothing done)
 * @retval AZELGATE_BAD_HANDLE not 0x5200..0x5207
 * @retval AZELGATE_NOT_BOUND no driver
 * @par Blocks
 * On the table's lock and, for the control handle, one driver call.
 */
AZELGATE_API uint16_t ROTORCLOSE(uint16_t handle);

/**
 * @brief Sends a target position (ROTOR_MSG_SET_POSITION) through the control handle.
 * @param handle the open handle that holds control
 * @param azimuth whole degrees, 0 to 360
 * @param elevation whole degrees, 0 to 180; above 180 is sent as 0
 * @param unused not read
 * @par Reads
 * The handle table. @par Writes
 * Nothing.
 * @retval AZELGATE_BAD_HANDLE not a handle, or not open
 * @retval AZELGATE_CONTROL_DENIED the handle does not hold control
 * @retval AZELGATE_BAD_ARGUMENT azimuth above 360
 * @retval AZELGATE_NOT_BOUND no driver
 * @return otherwise the driver's answer (low 16 bits)
 * @par Blocks
 * On the table's lock and one driver call.
 */
AZELGATE_API uint16_t ROTORSETPOSITION(uint16_t handle, uint16_t azimuth, uint16_t elevation,
                                       intptr_t unused);

/**
 * @brief Asks the driver for the position (ROTOR_MSG_GET_POSITION) through any open handle.
 * @param handle an open handle
 * @param value1 reaches the driver bit for bit (typically the address of the caller's
 *        azimuth variable; its meaning is the driver's)
 * @param value2 the same, typically for the elevation
 * @par Reads
 * The handle table. @par Writes
 * Nothing of its own; the driver may write where the values point.
 * @retval AZELGATE_BAD_HANDLE not a handle, or not open
 * @retval AZELGATE_NOT_BOUND no driver
 * @return otherwise the driver's answer (low 16 bits)
 * @par Blocks
 * On the table's lock and one driver call.
 */
AZELGATE_API uint16_t ROTORGETPOSITION(uint16_t handle, intptr_t value1, intptr_t value2);

/**
 * @brief Asks the driver for the A/D position (ROTOR_MSG_GET_POSITION_AD); as
 * ROTORGETPOSITION.
 * @param handle an open handle
 * @param value1 reaches the driver bit for bit
 * @param value2 reaches the driver bit for bit
 * @par Reads
 * The handle table. @par Writes
 * Nothing of its own; the driver may write where the values point.
 * @retval AZELGATE_BAD_HANDLE not a handle, or not open
 * @retval AZELGATE_NOT_BOUND no driver
 * @return otherwise the driver's answer (low 16 bits)
 * @par Blocks
 * On the table's lock and one driver call.
 */
AZELGATE_API uint16_t ROTORGETPOSITIONAD(uint16_t handle, intptr_t value1, intptr_t value2);

/**
 * @brief Exit procedure: tells the driver of every open handle, closes the driver.
 *
 * Sends ROTOR_MSG_CLOSE for each open handle, in handle order, then unloads the driver. Runs
 * once; afterwards the library is unbound. When it was not called, the same work runs when
 * the library is unloaded (Linux: dlclose or the end of the process; Windows: FreeLibrary
 * only, since at the end of the process the driver DLL may already be gone and a thread
 * ended in the middle of a call may hold the table's lock).
 * @param exitType not read
 * @par Reads
 * The handle table. @par Writes
 * Every slot (closed) and the binding (none).
 * @retval AZELGATE_EXIT always
 * @par Blocks
 * On the table's lock and up to eight driver calls.
 */
AZELGATE_API int16_t WEP(int16_t exitType);

#ifdef __cplusplus
}
#endif

#endif /* AZELGATE_H */
