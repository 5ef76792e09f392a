# Install rules and the Debian package (scripts/package builds it).
#
# Layout under the prefix (/usr in the package):
#   bin/                                  the two programs and the command-line tools
#   share/corvane-nimbodev/               help files, the bundled command file, a sample data file
#   share/applications/, share/icons/hicolor/scalable/apps/, share/mime/packages/
# The programs find their files next to themselves (a build tree) or in share/corvane-nimbodev
# (common/InstalledFiles.h), so the package works from any prefix.
#
# A program or tool is installed when its target exists, so these rules hold while programs
# are still being added. Not installed: tests, benchmarks, fuzzers, and asc-gen, which makes
# test and benchmark data (the package carries a sample file instead).

set(qm_installed_programs Corvane NimboDev qmx64-sim corvane-replay corvane-cmdcheck corvane-upload corvane-cmd
    nimbo-convert nimbo-render)
foreach(program ${qm_installed_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(qm_datadir ${CMAKE_INSTALL_DATADIR}/${QM_PACKAGE})
file(GLOB qm_help_files ${PROJECT_SOURCE_DIR}/terminal/res/*.html ${PROJECT_SOURCE_DIR}/plotter/res/*.html)
file(GLOB qm_command_files ${PROJECT_SOURCE_DIR}/terminal/res/*_CommandSet.XML)
file(GLOB qm_sample_files ${PROJECT_SOURCE_DIR}/plotter/res/*.asc)
install(FILES ${qm_help_files} ${qm_command_files} ${qm_sample_files} DESTINATION ${qm_datadir})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${QM_PACKAGE})

set(qm_pkg ${PROJECT_SOURCE_DIR}/packaging)
foreach(program Corvane NimboDev)
  if(TARGET ${program})
    string(TOLOWER ${program} id)
    install(FILES ${qm_pkg}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${qm_pkg}/${id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endforeach()
if(TARGET NimboDev)
  install(FILES ${qm_pkg}/${QM_PACKAGE}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
endif()

# The Debian package: runtime dependencies come from the binaries (dpkg-shlibdeps); Debian's
# triggers refresh the menu, the icon cache and the MIME database on installation.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QM_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane and NimboDev developers")
set(CPACK_PACKAGE_CONTACT "Corvane and NimboDev developers <corvane-nimbodev@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QMX 64 instrument terminal and QMX 12 recorder data plotter")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Corvane is a serial terminal for the QMX 64 instrument: it identifies the instrument, offers\n"
    "its commands from a command file and captures its replies. NimboDev plots the temperature\n"
    "and pressure of QMX 12 recorder files (.asc). With command-line tools for checking command\n"
    "files, replaying replies, converting data files and a simulated instrument.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Help opens in the user's browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
include(CPack)
