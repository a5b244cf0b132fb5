/*
 * The example rotor driver's side of the get-position contract, for hosts of azelgate.
 *
 * ROTORGETPOSITION (message 5) and ROTORGETPOSITIONAD (message 6) pass their two values to
 * the driver unchanged. This driver takes them as the addresses of two uint16_t variables
 * of the caller, which it fills:
 *   message 5: azimuth 0..360 and elevation 0..180, whole degrees;
 *   message 6: the raw 8-bit converter counts 0..255 for those angles.
 * A value of 0 (a null address) skips that variable. Its own failure code lies clear of
 * azelgate's 2, 5, 11, 13, 14 and 15.
 */
#ifndef EXAMPLE_ROTOR_H
#define EXAMPLE_ROTOR_H

#include <stdint.h>

typedef uint16_t ExampleRotorValue;

/* The driver's answer to a message it does not know. */
enum { EXAMPLE_ROTOR_UNKNOWN_MESSAGE = 0x20 };

#endif /* EXAMPLE_ROTOR_H */
