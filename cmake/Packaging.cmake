# Debian packages through CPack: one a library, the -dev package (headers, link names, the
# CMake package and the pkg-config files), the program and the rotctld rotor driver.
#   cpack --config BUILD/CPackConfig.cmake -B BUILD/packages
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME groundstation)
set(CPACK_PACKAGE_VENDOR "Ground-station developers")
set(CPACK_PACKAGE_CONTACT "Ground-station developers <groundstation@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/groundstation")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${GS_LIBRARIES} dev gstation)
if(TARGET rotctld_driver)
  list(APPEND CPACK_COMPONENTS_ALL rotctld_driver)
endif()

set(GS_DEV_DEPENDS "")
foreach(library ${GS_LIBRARIES})
  string(TOUPPER ${library} upper)
  set(package lib${library}${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_COMPONENT_${upper}_DESCRIPTION
      "Ground-station library: ${GS_SUMMARY_${library}}\nThe shared library lib${library}.so.${PROJECT_VERSION_MAJOR}.\nIts C interface is in the -dev package.")
  list(APPEND GS_DEV_DEPENDS "${package} (= ${PROJECT_VERSION})")
  # The loader's cache is refreshed by dpkg's ldconfig trigger.
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/package/triggers)
  list(APPEND GS_DOC_COMPONENTS ${library})
endforeach()
list(JOIN GS_DEV_DEPENDS ", " GS_DEV_DEPENDS)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libgroundstation-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${GS_DEV_DEPENDS}")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Ground-station libraries: development files\nHeaders of kepvec, rig, rotator and azelgate, the link names,\nthe CMake package GroundStation and the pkg-config files.")

set(CPACK_DEBIAN_GSTATION_PACKAGE_NAME gstation)
set(CPACK_DEBIAN_GSTATION_PACKAGE_SECTION hamradio)
# The program's own libraries come from the library packages: dpkg-shlibdeps finds them in
# the build tree, and the dependencies (this version) are the component's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_COMPONENT_GSTATION_DEPENDS ${GS_LIBRARIES})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_GSTATION_DESCRIPTION
    "Satellite pass prediction and tracking for a ground station\nLook angles and pass tables, in text, JSON, CSV and as a sky chart,\nfrom two-line element sets; tracking with the rotator and the\ntransceiver, a station dashboard in the browser, and network daemons\nfor rotator and transceiver clients. Holds a simulated station\n(--simulate) with its own example rotor driver.")

# The rotctld driver: libRotor.so in the loader's own search path, so that azelgate (and
# every host of it) drives the rotator a network daemon serves.
set(CPACK_DEBIAN_ROTCTLD_DRIVER_PACKAGE_NAME gstation-rotor-rotctld)
set(CPACK_DEBIAN_ROTCTLD_DRIVER_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_ROTCTLD_DRIVER_PACKAGE_ENHANCES "libazelgate${PROJECT_VERSION_MAJOR}")
set(CPACK_DEBIAN_ROTCTLD_DRIVER_PACKAGE_SUGGESTS "libhamlib-utils")
set(CPACK_DEBIAN_ROTCTLD_DRIVER_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/package/triggers)
set(CPACK_COMPONENT_ROTCTLD_DRIVER_DESCRIPTION
    "Rotor driver for azelgate: a network rotator daemon\nlibRotor.so, the driver azelgate loads by name, installed where the\nloader finds it: with it azelgate, and every host of it (gstation track\n--rotator rotor among them), drives the rotator that a daemon speaking\nthe rotctld line protocol serves, such as Hamlib's rotctld. The daemon's\naddress is the environment variable ROTOR_ROTCTLD=host:port (default\nlocalhost:4533).")

# Every package carries its copyright file and changelog, as Debian asks.
string(TIMESTAMP GS_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(TARGET rotctld_driver)
  list(APPEND GS_DOC_COMPONENTS rotctld_driver)
endif()
foreach(component ${GS_DOC_COMPONENTS} dev gstation)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(docdir ${PROJECT_BINARY_DIR}/package-docs/${package})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/copyright ${docdir}/copyright COPYONLY)
  file(WRITE ${docdir}/changelog
       "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION}.\n\n"
       " -- ${CPACK_PACKAGE_CONTACT}  ${GS_CHANGELOG_DATE}\n")
  add_custom_command(OUTPUT ${docdir}/changelog.gz
    COMMAND gzip -9nkf ${docdir}/changelog
    DEPENDS ${docdir}/changelog VERBATIM)
  list(APPEND GS_CHANGELOGS ${docdir}/changelog.gz)
  install(FILES ${docdir}/copyright ${docdir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component}
    EXCLUDE_FROM_ALL)  # in the packages only, not in a plain install
endforeach()
add_custom_target(package_docs ALL DEPENDS ${GS_CHANGELOGS})

include(CPack)
