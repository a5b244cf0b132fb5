/*
 * example_rotor: the smallest useful rotor driver, libRotor.so, for azelgate.
 *
 * It keeps the rotor's position in memory: a set position arrives at once, and the get
 * messages write it back through the caller's addresses (see example_rotor.h). A real
 * driver would move the antenna in ROTOR_MSG_SET_POSITION and read the sensors in the get
 * messages. azelgate never calls it on two threads at once, so the plain variables below
 * need no lock.
 */
#include "example_rotor.h"

#include "rotor_driver.h"

static uint16_t azimuth;   /* whole degrees, 0..360 */
static uint16_t elevation; /* whole degrees, 0..180 */

static void store(intptr_t address, uint16_t value) {
    if (address != 0) *(ExampleRotorValue *)address = value;
}

/* An 8-bit converter count for an angle of 0..range degrees, rounded. */
static uint16_t count_for(uint16_t degrees, uint16_t range) {
    return (uint16_t)((degrees * 255u + range / 2u) / range);
}

int32_t RotorMessage(uint16_t device, uint16_t message, intptr_t param1, intptr_t param2) {
    (void)device; /* always 0 */
    switch (message) {
        case ROTOR_MSG_OPEN:  /* a handle took control: nothing to prepare */
        case ROTOR_MSG_CLOSE: /* control given back: the rotor stays where it is */
            return 0;
        case ROTOR_MSG_SET_POSITION: /* azelgate has checked the ranges */
            azimuth = (uint16_t)param1;
            elevation = (uint16_t)param2;
            return 0;
        case ROTOR_MSG_GET_POSITION:
            store(param1, azimuth);
            store(param2, elevation);
            return 0;
        case ROTOR_MSG_GET_POSITION_AD:
            store(param1, count_for(azimuth, 360));
            store(param2, count_for(elevation, 180));
            return 0;
    }
    return EXAMPLE_ROTOR_UNKNOWN_MESSAGE;
}
