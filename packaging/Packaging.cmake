# What a Debian package of the three programs holds beside them, and the
# package itself (`cmake --build BUILD --target package`, or `make package`).
# The files also go where `make install` puts them.

# The day this version was made; set anew with the version.
set(GPSUPLOAD_RELEASE_DATE 2026-12-17)
set(GPSUPLOAD_RELEASE_DATE_RFC2822 "Thu, 17 Dec 2026 00:00:00 +0000")
set(GPSUPLOAD_MAINTAINER "gpsupload developers <gpsupload-maintainers@example.org>"
    CACHE STRING "The package's Maintainer field: a name and a mail address")

set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(generated_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${generated_dir})

# A manual page for each program, made from its --help at build time so the
# two never drift apart. Each program runs by its bare name, so the usage line
# names it as a user types it, not by its path in the build tree.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_pages "")
  foreach(program_and_summary
      "gpsupload|upload a map image to a handheld GPS receiver over a serial line (desktop program)"
      "gpsupload-cli|upload a map image to a handheld GPS receiver over a serial line"
      "gpsupload-sim|simulate handheld GPS receivers on pseudo-terminals or network ports for map uploads")
    string(REPLACE "|" ";" program_and_summary "${program_and_summary}")
    list(GET program_and_summary 0 program)
    list(GET program_and_summary 1 summary)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${generated_dir}/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:${program}>:/usr/bin:/bin"
              QT_QPA_PLATFORM=offscreen
              ${HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
              "--name=${summary}" --output=${page} ${program}
      COMMAND gzip -9nf ${page}
      DEPENDS ${program}
      COMMENT "Manual page of ${program} from its --help"
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no manual pages (Debian package help2man)")
endif()

configure_file(${packaging_dir}/gpsupload.metainfo.xml.in ${generated_dir}/gpsupload.metainfo.xml
               @ONLY)
configure_file(${packaging_dir}/changelog.in ${generated_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${generated_dir}/changelog.gz
  COMMAND gzip -9nkf ${generated_dir}/changelog
  DEPENDS ${generated_dir}/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${generated_dir}/changelog.gz)

if(TARGET gpsupload)
  install(FILES ${packaging_dir}/gpsupload.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${generated_dir}/gpsupload.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
install(FILES ${packaging_dir}/gpsupload-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME gpsupload-cli)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${packaging_dir}/copyright ${generated_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pages and pictures the README links to, beside it as in the source
# tree, so that its links lead somewhere in the installed copy too.
file(GLOB doc_pages ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gpsupload)
set(CPACK_PACKAGE_VENDOR "the gpsupload developers")
set(CPACK_PACKAGE_CONTACT "${GPSUPLOAD_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "upload map images to a handheld GPS receiver over a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "gpsupload sends a map image file (a detailed map, the primary basemap or the
secondary basemap) to a handheld GPS receiver over an RS-232 serial line or a
USB serial adapter: it finds the receiver on the ports and NMEA rates listed,
switches it into map-upload mode and sends the file in checked frames.
.
The package holds the desktop program gpsupload, gpsupload-cli for scripts and
terminals, and gpsupload-sim, a receiver simulator on a pseudo-terminal or a
network port for trying the tool without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs need, as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
