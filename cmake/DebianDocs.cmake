# The package's changelog and copyright file, in Debian's formats, under share/doc/<package>.
#
# packaging/changelog holds one entry per release, newest first, signed "@QM_MAINTAINER@";
# its newest entry must be the project's version, so a new version cannot be packaged without
# saying what it brings. The release date of the software-centre entries comes from there too.
# The copyright file is machine-readable (DEP-5) and carries the text of LICENSE.

set(qm_changelog_src ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${qm_changelog_src} qm_changelog_first LIMIT_COUNT 1)
if(NOT qm_changelog_first MATCHES "^${QM_PACKAGE} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION} "
                      "(common/Version.h): add an entry for it")
endif()
file(STRINGS ${qm_changelog_src} qm_changelog_sign REGEX "^ -- " LIMIT_COUNT 1)
set(qm_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT qm_changelog_sign MATCHES "  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry has no date in RFC 5322 form")
endif()
list(FIND qm_months ${CMAKE_MATCH_2} qm_month)
math(EXPR qm_month "${qm_month} + 1")
set(qm_day ${CMAKE_MATCH_1})
string(LENGTH "${qm_day}" qm_len)
if(qm_len EQUAL 1)
  set(qm_day 0${qm_day})
endif()
if(qm_month LESS 10)
  set(qm_month 0${qm_month})
endif()
set(QM_RELEASE_DATE ${CMAKE_MATCH_3}-${qm_month}-${qm_day})

set(qm_debian_dir ${CMAKE_BINARY_DIR}/debian-docs)
configure_file(${qm_changelog_src} ${qm_debian_dir}/changelog @ONLY)
find_program(QM_GZIP gzip REQUIRED)
execute_process(COMMAND ${QM_GZIP} -9nc ${qm_debian_dir}/changelog OUTPUT_FILE ${qm_debian_dir}/changelog.gz
                RESULT_VARIABLE qm_rc)
if(NOT qm_rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on the changelog")
endif()

file(READ ${PROJECT_SOURCE_DIR}/LICENSE qm_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*[^.\n])" qm_notice "${qm_license}")
set(qm_notice ${CMAKE_MATCH_1})
# In DEP-5 a license text is indented by one space and an empty line is " .".
string(STRIP "${qm_license}" qm_license)
string(REPLACE "\n\n" "\n.\n" qm_license "${qm_license}")
string(REPLACE "\n" "\n " qm_license "${qm_license}")
file(WRITE ${qm_debian_dir}/copyright.tmp
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Corvane and NimboDev
Upstream-Contact: ${QM_MAINTAINER}
Comment: The terms are those of the file LICENSE at the root of the source.

Files: *
Copyright: ${qm_notice}
License: all-rights-reserved
 ${qm_license}
")
configure_file(${qm_debian_dir}/copyright.tmp ${qm_debian_dir}/copyright COPYONLY)

install(FILES ${qm_debian_dir}/changelog.gz ${qm_debian_dir}/copyright DESTINATION ${qm_docdir})
