# Cross-building the libraries for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, for std::thread and std::mutex), running the test programs under wine:
#   cmake --preset windows && cmake --build --preset windows && ctest --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GS_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${GS_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GS_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${GS_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GS_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthread) goes into every DLL and program, so
# that they need nothing beside them but the system's own DLLs.
# Windows 10 and later: waitable high-resolution timers, the DLL search flags.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Debian's wine64 has no wine on the PATH; its loader lives under /usr/lib/wine.
find_program(GS_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT GS_WINE)
  find_program(GS_WINE NAMES wine64 wine)
endif()
# One wine prefix for the build tree, quiet; the test programs and their discovery run there.
if(GS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      WINEPREFIX=${CMAKE_BINARY_DIR}/wine ${GS_WINE})
endif()
