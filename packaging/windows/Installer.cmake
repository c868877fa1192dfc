# The Windows release artefacts: gpsupload-VERSION-setup.exe, made by NSIS's
# makensis (Debian's nsis package), and gpsupload-VERSION-portable.zip. Both
# hold the stripped programs, the README and the licence file.
find_program(GPSUPLOAD_MAKENSIS makensis NO_CMAKE_FIND_ROOT_PATH)
if(NOT GPSUPLOAD_MAKENSIS OR NOT TARGET gpsupload OR NOT TARGET gpsupload-cli OR NOT TARGET gpsupload-sim)
  message(STATUS "No Windows installer: makensis or a program is missing")
  return()
endif()

set(GPSUPLOAD_WINDOWS_STAGE ${CMAKE_BINARY_DIR}/stage)
set(GPSUPLOAD_INSTALLER ${CMAKE_BINARY_DIR}/gpsupload-${PROJECT_VERSION}-setup.exe)
set(GPSUPLOAD_PORTABLE ${CMAKE_BINARY_DIR}/gpsupload-${PROJECT_VERSION}-portable.zip)
configure_file(${CMAKE_CURRENT_LIST_DIR}/gpsupload.nsi.in ${CMAKE_BINARY_DIR}/gpsupload.nsi @ONLY)
set(stage_files gpsupload.exe gpsupload-cli.exe gpsupload-sim.exe README.txt LICENSE.txt)

add_custom_command(
  OUTPUT ${GPSUPLOAD_INSTALLER} ${GPSUPLOAD_PORTABLE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${GPSUPLOAD_WINDOWS_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GPSUPLOAD_WINDOWS_STAGE}
  COMMAND ${CMAKE_STRIP} -o ${GPSUPLOAD_WINDOWS_STAGE}/gpsupload.exe $<TARGET_FILE:gpsupload>
  COMMAND ${CMAKE_STRIP} -o ${GPSUPLOAD_WINDOWS_STAGE}/gpsupload-cli.exe $<TARGET_FILE:gpsupload-cli>
  COMMAND ${CMAKE_STRIP} -o ${GPSUPLOAD_WINDOWS_STAGE}/gpsupload-sim.exe $<TARGET_FILE:gpsupload-sim>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${GPSUPLOAD_WINDOWS_STAGE}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/copyright ${GPSUPLOAD_WINDOWS_STAGE}/LICENSE.txt
  COMMAND ${GPSUPLOAD_MAKENSIS} -V2 ${CMAKE_BINARY_DIR}/gpsupload.nsi
  COMMAND ${CMAKE_COMMAND} -E rm -f ${GPSUPLOAD_PORTABLE}
  COMMAND ${CMAKE_COMMAND} -E chdir ${GPSUPLOAD_WINDOWS_STAGE}
          ${CMAKE_COMMAND} -E tar cf ${GPSUPLOAD_PORTABLE} --format=zip ${stage_files}
  DEPENDS gpsupload gpsupload-cli gpsupload-sim ${CMAKE_CURRENT_LIST_DIR}/gpsupload.nsi.in ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/packaging/copyright
  COMMENT "Windows installer and portable zip"
  VERBATIM)
add_custom_target(windows-installer ALL DEPENDS ${GPSUPLOAD_INSTALLER} ${GPSUPLOAD_PORTABLE})

# A silent install, the installed programs, a silent uninstall, under Wine.
if(BUILD_TESTING AND GPSUPLOAD_WINE)
  add_test(NAME WindowsInstaller.SilentInstallRunsAndUninstallLeavesNothing
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/windows/installer_test.sh ${CMAKE_BINARY_DIR}/wine-run
                   ${GPSUPLOAD_WINEPREFIX} ${GPSUPLOAD_INSTALLER} ${GPSUPLOAD_PORTABLE} ${PROJECT_VERSION})
  set_tests_properties(WindowsInstaller.SilentInstallRunsAndUninstallLeavesNothing PROPERTIES
                       RESOURCE_LOCK wine-prefix-programs TIMEOUT 240)
endif()
