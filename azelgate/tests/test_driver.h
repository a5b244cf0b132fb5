/* What the test driver (test_driver.c) and the tests agree on: the variables it reads and
 * the lines it logs. */
#ifndef AZELGATE_TESTS_TEST_DRIVER_H
#define AZELGATE_TESTS_TEST_DRIVER_H

#include <inttypes.h>

/* The file the driver appends its log to. */
#define ROTOR_TEST_LOG_VARIABLE "ROTOR_TEST_LOG"
/* The driver's answers by message number: "2=7,5=0x12345,6=-1" (strtol syntax); others 0. */
#define ROTOR_TEST_ANSWERS_VARIABLE "ROTOR_TEST_ANSWERS"

/* The log lines, without the newline: one when the driver is loaded, one for every call
 * (device and message in decimal, the two parameters bit for bit in hex), one when it is
 * unloaded. */
#define ROTOR_TEST_LOAD_LINE "load"
#define ROTOR_TEST_MESSAGE_LINE "RotorMessage(%u, %u, 0x%" PRIxPTR ", 0x%" PRIxPTR ")"
#define ROTOR_TEST_UNLOAD_LINE "unload"

#endif
