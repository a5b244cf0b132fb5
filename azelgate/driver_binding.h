// The platform layer of azelgate: loading the rotor driver and unloading it.
#ifndef AZELGATE_DRIVER_BINDING_H
#define AZELGATE_DRIVER_BINDING_H

#include "rotor_driver.h"

namespace azelgate {

// A loaded driver. module is null when libRotor.so was not found or would not load; entry is
// null when the module has no RotorMessage (the module then stays loaded until CloseDriver).
struct DriverBinding {
    void *module = nullptr;
    RotorMessageFunction *entry = nullptr;
};

// Loads libRotor.so through the loader's normal search for a bare name and finds its entry.
DriverBinding OpenDriver();

// Unloads the module, if any, and empties the binding.
void CloseDriver(DriverBinding &driver);

}  // namespace azelgate

#endif
