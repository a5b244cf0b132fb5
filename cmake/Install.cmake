# Installation, the CMake package, the pkg-config files and the Debian packages.
#
#   cmake --install BUILD --prefix P    libraries in P/lib (P/bin on Windows), headers in
#                                       P/include, gstation in P/bin, the rotctld
#                                       driver P/lib/libRotor.so
#   cpack --config BUILD/CPackConfig.cmake   one .deb a library, the -dev package, the program,
#                                       the rotctld driver
include(CMakePackageConfigHelpers)

set(GS_LIBRARIES kepvec rig rotator azelgate)
set(GS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/GroundStation)
set(GS_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# What each library is, for the pkg-config files and the package descriptions.
set(GS_SUMMARY_kepvec "satellite look angles and sun from mean orbital elements")
set(GS_SUMMARY_rig "radio transceiver control on a serial port")
set(GS_SUMMARY_rotator "antenna rotators and tuning pulses on PC I/O ports")
set(GS_SUMMARY_azelgate "numbered handles to an antenna rotor driver")

foreach(library ${GS_LIBRARIES})
  if(NOT TARGET ${library})
    continue()
  endif()
  install(TARGETS ${library} EXPORT GroundStationTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${library}
            NAMELINK_COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${library}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/include/${library}.h
                ${GS_GENERATED_INCLUDE_DIR}/${library}_version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

  # The prefix is found from the file's own place, so that an installed tree can be moved
  # (an unpacked package, a prefix chosen at install time).
  file(RELATIVE_PATH GS_PC_UP ${CMAKE_INSTALL_PREFIX}/${GS_PKGCONFIG_DIR} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" GS_PC_UP "${GS_PC_UP}")
  set(GS_PC_NAME ${library})
  set(GS_PC_LINK ${library})
  if(WIN32)
    string(TOUPPER ${library} GS_PC_LINK)  # the import library of KEPVEC.dll and the others
  endif()
  set(GS_PC_SUMMARY ${GS_SUMMARY_${library}})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/library.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/${library}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${library}.pc
    DESTINATION ${GS_PKGCONFIG_DIR} COMPONENT dev)
endforeach()
if(TARGET azelgate)
  install(FILES ${PROJECT_SOURCE_DIR}/include/rotor_driver.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
endif()

install(EXPORT GroundStationTargets NAMESPACE GroundStation::
  DESTINATION ${GS_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/GroundStationConfig.cmake.in
  ${PROJECT_BINARY_DIR}/GroundStationConfig.cmake INSTALL_DESTINATION ${GS_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/GroundStationConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/GroundStationConfig.cmake
              ${PROJECT_BINARY_DIR}/GroundStationConfigVersion.cmake
  DESTINATION ${GS_CMAKE_DIR} COMPONENT dev)

if(TARGET gstation)
  # The program finds the library beside it in an installed tree, wherever that lies.
  set_target_properties(gstation PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS gstation RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gstation)
  # The service of `gstation run` (not enabled by the package: the station file comes first).
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/gstation.service
    DESTINATION lib/systemd/system COMPONENT gstation)
  # The example rotor driver that --simulate binds, in a folder of the program's own that the
  # loader never searches: the program finds it from its own place.
  if(TARGET example_rotor_driver)
    install(TARGETS example_rotor_driver
      LIBRARY DESTINATION ${GS_SIMULATION_DRIVER_DIR} COMPONENT gstation NAMELINK_SKIP)
  endif()
endif()

# Debian packages: Linux only.
if(NOT WIN32)
  include(cmake/Packaging.cmake)
endif()
