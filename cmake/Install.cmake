# Install rules and the Debian package (scripts/package builds it).
#
# Layout under the prefix (/usr in the package):
#   bin/                                  the two programs and the command-line tools
#   share/corvane-nimbodev/               help files, the bundled command file, a sample data file
#   share/applications/, share/icons/hicolor/scalable/apps/, share/mime/packages/
#   share/metainfo/                       software-centre entries (AppStream), with a screenshot
#                                         in share/corvane-nimbodev/screenshots/
#   share/man/man1/                       a manual page for every program (cmake/ManPages.cmake)
#   share/doc/corvane-nimbodev/           the users' README, copyright, changelog
# The programs find their files next to themselves (a build tree) or in share/corvane-nimbodev
# (common/InstalledFiles.h), so the package works from any prefix.
#
# A program or tool is installed when its target exists, so these rules hold while programs
# are still being added. A new program needs one word in qm_installed_programs: it is then
# installed and gets its manual page (from its --help, plus doc/man/<program>.h2m if any). Not installed: tests, benchmarks, fuzzers, and asc-gen, which makes
# test and benchmark data (the package carries a sample file instead).

set(qm_installed_programs Corvane NimboDev qmx64-sim corvane-replay corvane-cmdcheck corvane-upload corvane-cmd
    nimbo-convert nimbo-render)
include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)
foreach(program ${qm_installed_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # As Debian strips: the compilers' version notes (.comment) go too.
    if(CMAKE_OBJCOPY)
      install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")")
    endif()
    qm_manual_page(${program})
  endif()
endforeach()

set(qm_datadir ${CMAKE_INSTALL_DATADIR}/${QM_PACKAGE})
file(GLOB qm_help_files ${PROJECT_SOURCE_DIR}/terminal/res/*.html ${PROJECT_SOURCE_DIR}/plotter/res/*.html)
file(GLOB qm_command_files ${PROJECT_SOURCE_DIR}/terminal/res/*_CommandSet.XML)
file(GLOB qm_sample_files ${PROJECT_SOURCE_DIR}/plotter/res/*.asc)
install(FILES ${qm_help_files} ${qm_command_files} ${qm_sample_files} DESTINATION ${qm_datadir})
# lintian takes the HTML help for documentation that belongs in share/doc; the programs open
# it themselves, and share/doc may be left out on installation (packaging/lintian-overrides).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${QM_PACKAGE})

set(qm_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(qm_docdir ${CMAKE_INSTALL_DATADIR}/doc/${QM_PACKAGE})
# The README in the repository is the developers'; users get their own.
install(FILES ${qm_pkg}/README.md DESTINATION ${qm_docdir})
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

# Who answers for the package: its Maintainer field and the changelog's signature.
set(QM_MAINTAINER "Corvane and NimboDev developers <corvane-nimbodev@example.org>" CACHE STRING
    "The package's maintainer, as \"Name <address>\"")
include(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Metainfo.cmake)

# The Debian package: runtime dependencies come from the binaries (dpkg-shlibdeps); Debian's
# triggers refresh the menu, the icon cache and the MIME database on installation.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QM_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane and NimboDev developers")
set(CPACK_PACKAGE_CONTACT "${QM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QMX 64 instrument terminal and QMX 12 recorder data plotter")
# Debian wants description lines under 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Corvane is a serial terminal for the QMX 64 instrument: it identifies the\n"
    "instrument, offers its commands from a command file, captures its replies and\n"
    "uploads its memory. NimboDev plots the temperature and pressure of QMX 12\n"
    "recorder files (.asc). With command-line tools for checking command files,\n"
    "replaying replies, uploading, converting and drawing data files, and a\n"
    "simulated instrument.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Help opens in the user's browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
include(CPack)
