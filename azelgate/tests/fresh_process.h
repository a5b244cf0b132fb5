// Test cases that run in a process of their own: this test program started again with the
// test driver (or none) in the loader's search path, loading libazelgate there.
#ifndef AZELGATE_TESTS_FRESH_PROCESS_H
#define AZELGATE_TESTS_FRESH_PROCESS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "azelgate.h"

// Where the test driver and the library are.
extern const char *const kDriverDir;         // libRotor.so with its entry
extern const char *const kNoEntryDriverDir;  // libRotor.so without RotorMessage
extern const char *const kLibraryDir;        // libazelgate.so and no driver

// The exports of a libazelgate loaded with dlopen.
struct Azelgate {
    void *library = nullptr;
    decltype(&ROTORGETNUMDEVS) getNumDevs = nullptr;
    decltype(&ROTOROPEN) open = nullptr;
    decltype(&ROTORCLOSE) close = nullptr;
    decltype(&ROTORSETPOSITION) setPosition = nullptr;
    decltype(&ROTORGETPOSITION) getPosition = nullptr;
    decltype(&ROTORGETPOSITIONAD) getPositionAd = nullptr;
    decltype(&WEP) wep = nullptr;

    // Opens a handle with the given flags, returning it, or 0 after a failed expectation.
    uint16_t Open(uint32_t flags) const;
    // dlclose: the library's unload runs when no other reference is left.
    void Unload();
};

struct ProcessSetup {
    std::string searchPath = "";        // LD_LIBRARY_PATH of the new process; empty: none
    std::string answers = "";           // the test driver's answers (ROTOR_TEST_ANSWERS)
    std::string workingDirectory = "";  // empty: the test program's
};

// In the test: starts this test again in a new process set up as asked, waits for it, expects
// it to have passed and returns the driver's log. In that new process: loads libazelgate, runs
// body, and exits with the library still loaded unless body unloaded it.
std::vector<std::string> RunInFreshProcess(const ProcessSetup &setup,
                                           const std::function<void(Azelgate &)> &body);

// Inside body: the driver's log so far, one line an entry.
std::vector<std::string> DriverLog();

// The log line of one RotorMessage call on device 0.
std::string Message(uint16_t message, intptr_t param1 = 0, intptr_t param2 = 0);

#endif
