# The manual pages, made from docs/ with pandoc (Debian package pandoc) as part of the build:
#   gstation(1)      docs/manual/*.md, one section a subcommand, between docs/man/gstation.1.md
#                    (NAME, SYNOPSIS) and docs/man/gstation.1.end.md (FILES, SEE ALSO)
#   station.toml(5)  docs/station-file.md
# into BUILD/man/man1 and BUILD/man/man5, compressed, and installed with the program.
# GS_BUILD_MANPAGES: AUTO builds them when pandoc is there and says so when it is not, ON
# insists on them, OFF leaves them out.
set(GS_BUILD_MANPAGES AUTO CACHE STRING "Build the manual pages with pandoc (AUTO, ON or OFF)")
if(WIN32 OR NOT TARGET gstation)
  return()
endif()
if(NOT GS_BUILD_MANPAGES STREQUAL "AUTO" AND NOT GS_BUILD_MANPAGES)
  return()
endif()
find_program(GS_PANDOC pandoc)
if(NOT GS_PANDOC)
  if(GS_BUILD_MANPAGES STREQUAL "AUTO")
    message(STATUS "pandoc not found: the manual pages are not built (Debian package pandoc)")
    return()
  endif()
  message(FATAL_ERROR "GS_BUILD_MANPAGES is ON but pandoc was not found (Debian package pandoc)")
endif()

set(GS_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(GS_DOCS_DIR ${PROJECT_SOURCE_DIR}/docs)

# gs_manual_page(NAME SECTION DESCRIPTION_HEADING FILES...): the page NAME.SECTION.gz from the
# page's own head, FILES and its own end, the heading DESCRIPTION_HEADING of the first file
# turned into the page's DESCRIPTION.
function(gs_manual_page name section description)
  set(page ${GS_MAN_DIR}/man${section}/${name}.${section})
  set(inputs ${GS_DOCS_DIR}/man/${name}.${section}.md ${ARGN}
             ${GS_DOCS_DIR}/man/${name}.${section}.end.md)
  string(TOUPPER ${name} title)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GS_MAN_DIR}/man${section}
    COMMAND ${GS_PANDOC} --standalone --from gfm --to man
            --lua-filter ${GS_DOCS_DIR}/man/links.lua
            --metadata title=${title} --metadata section=${section}
            "--metadata=description-heading:${description}"
            "--metadata=header:Ground station" "--metadata=footer:gstation ${PROJECT_VERSION}"
            --output ${page} ${inputs}
    COMMAND gzip -9nf ${page}
    DEPENDS ${inputs} ${GS_DOCS_DIR}/man/links.lua
    COMMENT "Manual page ${name}(${section})"
    VERBATIM)
  set(GS_MAN_PAGES ${GS_MAN_PAGES} ${page}.gz PARENT_SCOPE)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT gstation)
endfunction()

# The manual's files in the order a reader meets them; a file added to docs/manual/ later
# follows them, in the order of the names.
set(manual gstation elements look passes list convert track schedule run devices serve daemons)
list(TRANSFORM manual PREPEND ${GS_DOCS_DIR}/manual/)
list(TRANSFORM manual APPEND .md)
file(GLOB others CONFIGURE_DEPENDS ${GS_DOCS_DIR}/manual/*.md)
list(FILTER others EXCLUDE REGEX "/README\\.md$")
list(SORT others)
list(REMOVE_ITEM others ${manual})
set(GS_MAN_PAGES "")
gs_manual_page(gstation 1 gstation ${manual} ${others})
gs_manual_page(station.toml 5 "The station file" ${GS_DOCS_DIR}/station-file.md)
add_custom_target(manual_pages ALL DEPENDS ${GS_MAN_PAGES})

if(GS_BUILD_TESTS)
  add_test(NAME manual_pages
    COMMAND ${GS_DOCS_DIR}/man/check_pages.sh $<TARGET_FILE:gstation> ${GS_MAN_DIR})
endif()
