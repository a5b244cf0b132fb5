// The platform layer: the rotor driver through the dynamic loader, and the library's
// load-time start and unload-time exit.
#include "driver_binding.h"

#include <dlfcn.h>

#include "slots.h"

namespace azelgate {

DriverBinding OpenDriver() {
    DriverBinding driver;
    // A bare file name: the loader searches LD_LIBRARY_PATH and the system library
    // directories, not the current directory (unless LD_LIBRARY_PATH names it). A failure
    // shows nothing to the user; it only leaves the library unbound. RTLD_NOW makes a driver
    // with unresolved symbols fail here rather than in the middle of a call; RTLD_LOCAL keeps
    // its symbols out of the host's lookups.
    driver.module = dlopen(ROTOR_DRIVER_FILE, RTLD_NOW | RTLD_LOCAL);
    if (driver.module == nullptr) {
        dlerror();  // leave no pending loader error behind for the host
        return driver;
    }
    void *entry = dlsym(driver.module, ROTOR_DRIVER_ENTRY);
    if (entry == nullptr) {
        dlerror();
        return driver;
    }
    driver.entry = reinterpret_cast<RotorMessageFunction *>(entry);
    return driver;
}

void CloseDriver(DriverBinding &driver) {
    if (driver.module != nullptr) dlclose(driver.module);
    driver = DriverBinding{};
}

namespace {

// Both call the library's own routines, never the WEP symbol, which another loaded library
// may also export.
__attribute__((constructor)) void Load() {
    LibraryStart();
}
__attribute__((destructor)) void Unload() {
    LibraryExit();
}

}  // namespace

}  // namespace azelgate
