/* A rotor driver for the tests, built as libRotor.so in a directory of its own: it logs its
 * loading, every call and its unloading, and answers as configured (test_driver.h). Built
 * with ROTOR_TEST_NO_ENTRY it lacks the entry. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <io.h>
#define O_CLOEXEC 0
typedef unsigned int WriteLength;
#else
#include <unistd.h>
typedef size_t WriteLength;
#endif

#include "rotor_driver.h"
#include "test_driver.h"

enum { kMessageLimit = 16 };

/* Written only while the driver loads and unloads, when no call can be in progress. */
static int logFile = -1;
static int32_t answers[kMessageLimit];

/* One write with O_APPEND: lines from concurrent calls never interleave. */
static void LogLine(const char *line) {
    if (logFile < 0) return;
    const WriteLength length = (WriteLength)strlen(line);
    if (write(logFile, line, length) != (int)length) abort();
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
    const char *path = getenv(ROTOR_TEST_LOG_VARIABLE);
    if (path != NULL) logFile = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    ReadAnswers(getenv(ROTOR_TEST_ANSWERS_VARIABLE));
    LogLine(ROTOR_TEST_LOAD_LINE "\n");
}

__attribute__((destructor)) static void Unload(void) {
    LogLine(ROTOR_TEST_UNLOAD_LINE "\n");
    if (logFile >= 0) close(logFile);
    logFile = -1;
}

#ifndef ROTOR_TEST_NO_ENTRY
int32_t RotorMessage(uint16_t device, uint16_t message, intptr_t param1, intptr_t param2) {
    char line[96];
    snprintf(line, sizeof line, ROTOR_TEST_MESSAGE_LINE "\n", (unsigned)device, (unsigned)message,
             (uintptr_t)param1, (uintptr_t)param2);
    LogLine(line);
    return message < kMessageLimit ? answers[message] : 0;
}
#endif
