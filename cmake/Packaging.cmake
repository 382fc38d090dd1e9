# Installation and the Debian package (cpack -G DEB).
# The documentation folder takes the package's name: /usr/share/doc/drovane-player.
set(CMAKE_INSTALL_DOCDIR "share/doc/drovane-player")
include(GNUInstallDirs)

# Each program: its CMake target and the name it is installed as.
set(programs drovane_player:drovane_player drovane_headless:drovane_headless
             drovane_report_tool:drovane_report drovane_registry_tool:drovane_registry)
foreach(pair ${programs})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 target)
  list(GET pair 1 program)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# The Flash runtime and the host page, which the player looks for in
# ../share/drovane_player/ruffle/ relative to its executable.
if(DEFINED DROVANE_RUFFLE_BUILD_DIR)
  install(DIRECTORY ${DROVANE_RUFFLE_BUILD_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/drovane_player/ruffle)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/drovane-player.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/drovane-player.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TARGET demo_course)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/demo-course/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/demo-course)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drovane-player)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "drovane developers <dev@drovane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Player for Flash training courses packaged as SCORM 1.2 content")
set(CPACK_PACKAGE_DESCRIPTION "Plays the menu movie and the SCO movies of an offline SCORM 1.2 Flash course \
with the Ruffle runtime, keeps each learner's progress in a registry-like store or in XML files, and prints \
the reports that the movies write, to PDF or to a printer.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
