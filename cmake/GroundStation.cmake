# Build rules shared by the libraries, their tests and the programs.

include(GNUInstallDirs)
# Where an installed gstation keeps the example rotor driver that --simulate binds: private
# to the program, so that the loader's search never finds it for any other host.
set(GS_SIMULATION_DRIVER_DIR ${CMAKE_INSTALL_LIBDIR}/gstation/simulation)

set(GS_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
if(GS_WERROR)
  list(APPEND GS_WARNINGS -Werror)
endif()

if(GS_SANITIZE)
  add_compile_options(-fsanitize=${GS_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${GS_SANITIZE})
  # clang links the C++ part of its sanitizer runtime only into C++ programs; a C program on
  # the C++ libraries needs it as well.
  if(CMAKE_C_COMPILER_ID STREQUAL "Clang")
    add_link_options($<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime> $<$<LINK_LANGUAGE:C>:-lstdc++>)
  endif()
endif()

# gs_warnings(target): the project's warning set.
function(gs_warnings target)
  target_compile_options(${target} PRIVATE ${GS_WARNINGS})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)

# The generated headers (each library's NAME_version.h), for every target of the build.
set(GS_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
include_directories(${GS_GENERATED_INCLUDE_DIR})

# gs_library_version(NAME): include/NAME.h's version macros, in NAME_version.h made from the
# project's version (which is also the library's SONAME and file version).
function(gs_library_version name)
  set(GS_LIBRARY ${name})
  string(TOUPPER ${name} GS_UPPER)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library_version.h.in
                 ${GS_GENERATED_INCLUDE_DIR}/${name}_version.h @ONLY)
endfunction()

# Writes the file unless it holds the text already, so that what depends on it is not made
# again for nothing.
function(gs_write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

# gs_export_files(NAME LIST): from the library's export list (see gs_read_export_list) the
# linker's version script NAME.map and the Windows module-definition file NAME.def (by name
# at the list's ordinals), in the build folder; CMake runs again when the list changes.
function(gs_export_files name list)
  gs_read_export_list(${list} names ordinals)
  string(TOUPPER ${name} upper)
  file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${list})
  set(map "/* The exports of lib${name}, made from ${source}. */\n{\n  global:\n")
  set(def "; The exports of ${upper}.DLL by name at their fixed ordinals, made from ${source}.\n")
  string(APPEND def "LIBRARY ${upper}\nEXPORTS\n")
  foreach(export IN ZIP_LISTS names ordinals)
    string(APPEND map "    ${export_0};\n")
    string(APPEND def "    ${export_0} @${export_1}\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  gs_write_if_changed(${CMAKE_CURRENT_BINARY_DIR}/${name}.map "${map}")
  gs_write_if_changed(${CMAKE_CURRENT_BINARY_DIR}/${name}.def "${def}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
endfunction()

# gs_add_library(NAME SOURCES ... EXPORTS list)
# A shared library with hidden visibility, exporting only what its export list (exports.txt)
# names: through the version script made from it, and on Windows as the DLL NAME in upper
# case, by name and ordinal through the module-definition file made from it. On Linux a test
# (NAME_exports) checks that it exports exactly those names.
# The numeric code is specified down to the order of its operations, so no contraction.
function(gs_add_library name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES" ${ARGN})
  gs_library_version(${name})
  gs_export_files(${name} ${ARG_EXPORTS})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set(definitions ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
  add_library(${name} SHARED ${ARG_SOURCES})
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE ${upper}_BUILD=1)
  target_include_directories(${name}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
           $<BUILD_INTERFACE:${GS_GENERATED_INCLUDE_DIR}>
           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_compile_options(${name} PRIVATE -ffp-contract=off -fno-exceptions)
  if(WIN32)
    target_sources(${name} PRIVATE ${definitions})
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${upper}
                          LINK_DEPENDS ${definitions})
  else()
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
    target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,-Bsymbolic)
    # Every symbol resolved at link time, except in sanitizer builds: clang links its
    # sanitizer runtime into the programs only, so a library's references to it stay open
    # until then.
    if(NOT GS_SANITIZE)
      target_link_options(${name} PRIVATE -Wl,-z,defs)
    endif()
  endif()
  # Linked against the C library even where it calls only libm (kepvec), as Debian expects
  # of a shared library; the file itself, since the libc.so script is linked as needed.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_libraries(${name} PRIVATE -Wl,--push-state,--no-as-needed -l:libc.so.6
                          -Wl,--pop-state)
  endif()
  gs_warnings(${name})
  if(GS_BUILD_TESTS AND NOT WIN32)
    add_test(NAME ${name}_exports
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> -DEXPORTS=${ARG_EXPORTS}
              -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
  endif()
endfunction()

# gs_add_test(NAME SOURCES ... LIBS ...): a GoogleTest program registered with CTest.
function(gs_add_test name)
  if(NOT GS_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  # The ThreadSanitizer build runs only the tests labelled threads: the others stay defined
  # (so that later target_* calls work) but are neither built by default nor registered.
  set(only_defined OFF)
  if(GS_SANITIZE MATCHES "thread" AND NOT "threads" IN_LIST ARG_PROPERTIES)
    set(only_defined ON)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${name} ${exclude} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gs_warnings(${name})
  if(only_defined)
    return()
  elseif(CMAKE_CROSSCOMPILING)
    # One run of the whole program under the emulator (wine), not one start per case.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
  endif()
endfunction()

# gs_add_benchmark(NAME SOURCES ... LIBS ...): a Google Benchmark program (not run by CTest).
function(gs_add_benchmark name)
  if(NOT GS_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  gs_warnings(${name})
endfunction()
