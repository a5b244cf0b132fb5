// The platform layer on Windows: the rotor driver Rotor.dll through LoadLibraryEx, and the
// library's start and exit from DllMain.
#include <windows.h>

#include "driver_binding.h"
#include "slots.h"

namespace azelgate {

DriverBinding OpenDriver() {
    DriverBinding driver;
    // The application's folder, the folders the host added with AddDllDirectory and System32;
    // never the current folder or PATH, where anyone could leave a Rotor.dll. A failure shows
    // no dialog (on this thread only, leaving the host's error mode alone) and leaves the
    // library unbound.
    DWORD previousMode = 0;
    const bool quiet =
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
    HMODULE module = LoadLibraryExA(ROTOR_DRIVER_FILE, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (quiet) SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr) return driver;
    driver.module = module;
    FARPROC entry = GetProcAddress(module, ROTOR_DRIVER_ENTRY);
    if (entry == nullptr) return driver;
    driver.entry = reinterpret_cast<RotorMessageFunction *>(reinterpret_cast<void *>(entry));
    return driver;
}

void CloseDriver(DriverBinding &driver) {
    if (driver.module != nullptr) FreeLibrary(static_cast<HMODULE>(driver.module));
    driver = DriverBinding{};
}

}  // namespace azelgate

// Both call the library's own routines, never the WEP symbol. When the process itself ends
// (reserved is not null) the other DLLs, the driver among them, may already be gone, so the
// exit work runs only on an unload by FreeLibrary; the system reclaims the rest.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        azelgate::LibraryStart();
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        azelgate::LibraryExit();
    }
    return TRUE;
}
