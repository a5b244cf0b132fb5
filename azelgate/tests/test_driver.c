/* A rotor driver for the tests, built as libRotor.so in a directory of its own.
 *
 * It appends one line to the file named by ROTOR_TEST_LOG for every event: "load" when it is
 * loaded, "RotorMessage(device, message, param1, param2)" for every call (the parameters in
 * hex, bit for bit) and "unload" when it is unloaded. It answers message m with the value
 * that ROTOR_TEST_ANSWERS gives it ("2=7,5=0x12345,6=-1"; strtol syntax), 0 otherwise.
 * Built with ROTOR_TEST_NO_ENTRY it lacks the entry. */
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "rotor_driver.h"

enum { kMessageLimit = 16 };

/* Written only while the driver loads and unloads, when no call can be in progress. */
static int logFile = -1;
static int32_t answers[kMessageLimit];

/* One write with O_APPEND: lines from concurrent calls never interleave. */
static void LogLine(const char *line) {
    if (logFile < 0) return;
    const size_t length = strlen(line);
    if (write(logFile, line, length) != (ssize_t)length) abort();
}

static void ReadAnswers(const char *text) {
    while (text != NULL && *text != '\0') {
        char *end = NULL;
        const long message = strtol(text, &end, 0);
        if (*end != '=' || message < 0 || message >= kMessageLimit) abort();
        answers[message] = (int32_t)strtoll(end + 1, &end, 0);
        if (*end == ',') ++end;
        text = end;
    }
}

__attribute__((constructor)) static void Load(void) {
    const char *path = getenv("ROTOR_TEST_LOG");
    if (path != NULL) logFile = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    ReadAnswers(getenv("ROTOR_TEST_ANSWERS"));
    LogLine("load\n");
}

__attribute__((destructor)) static void Unload(void) {
    LogLine("unload\n");
    if (logFile >= 0) close(logFile);
    logFile = -1;
}

#ifndef ROTOR_TEST_NO_ENTRY
int32_t RotorMessage(uint16_t device, uint16_t message, intptr_t param1, intptr_t param2) {
    char line[96];
    snprintf(line, sizeof line, "RotorMessage(%u, %u, 0x%" PRIxPTR ", 0x%" PRIxPTR ")\n",
             (unsigned)device, (unsigned)message, (uintptr_t)param1, (uintptr_t)param2);
    LogLine(line);
    return message < kMessageLimit ? answers[message] : 0;
}
#endif
