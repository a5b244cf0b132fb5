# Build rules shared by the libraries, their tests and the programs.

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

# gs_add_library(NAME SOURCES ... MAP versionscript)
# A shared library with hidden visibility, exporting only what its version script lists.
# The numeric code is specified down to the order of its operations, so no contraction.
function(gs_add_library name)
  cmake_parse_arguments(ARG "" "MAP" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE ${upper}_BUILD=1)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${ARG_MAP})
  target_compile_options(${name} PRIVATE -ffp-contract=off -fno-exceptions)
  target_link_options(${name} PRIVATE -Wl,--version-script=${ARG_MAP} -Wl,-Bsymbolic)
  # Every symbol resolved at link time, except in sanitizer builds: clang links its sanitizer
  # runtime into the programs only, so a library's references to it stay open until then.
  if(NOT GS_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
  gs_warnings(${name})
endfunction()

# gs_add_test(NAME SOURCES ... LIBS ...): a GoogleTest program registered with CTest.
function(gs_add_test name)
  if(NOT GS_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gs_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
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
