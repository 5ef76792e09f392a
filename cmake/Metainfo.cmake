# Software-centre entries (AppStream metainfo) for both programs, and NimboDev's screenshot.
#
# AppStream names a component in reverse-DNS form: the prefix comes from the host of
# QM_HOMEPAGE (https://a-b.example.org gives org.example.a_b), so the entries follow the
# project's site once it is set. The screenshot is NimboDev's plot of the bundled sample,
# drawn by nimbo-render at build time; the package ships it, the site serves it under
# <homepage>/screenshots/ where software centres look for it.

set(QM_HOMEPAGE "https://corvane-nimbodev.example.org" CACHE STRING
    "The project's web site: the software-centre entries link to it and to its screenshots/")
if(NOT QM_HOMEPAGE MATCHES "^https?://([a-z0-9.-]+)")
  message(FATAL_ERROR "QM_HOMEPAGE must be an http(s) address, not ${QM_HOMEPAGE}")
endif()
string(REPLACE "." ";" qm_host_parts "${CMAKE_MATCH_1}")
list(REVERSE qm_host_parts)
list(JOIN qm_host_parts "." QM_APPSTREAM_PREFIX)
string(REPLACE "-" "_" QM_APPSTREAM_PREFIX "${QM_APPSTREAM_PREFIX}")
string(REGEX REPLACE "/$" "" QM_SITE "${QM_HOMEPAGE}")

set(QM_SCREENSHOT_WIDTH 1000)
set(QM_SCREENSHOT_HEIGHT 700)
set(qm_metainfo_dir ${CMAKE_BINARY_DIR}/metainfo)
foreach(program Corvane NimboDev)
  if(TARGET ${program})
    string(TOLOWER ${program} id)
    configure_file(${qm_pkg}/${id}.metainfo.xml.in ${qm_metainfo_dir}/${QM_APPSTREAM_PREFIX}.${program}.metainfo.xml @ONLY)
    install(FILES ${qm_metainfo_dir}/${QM_APPSTREAM_PREFIX}.${program}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  endif()
endforeach()

if(TARGET NimboDev AND TARGET nimbo-render AND NOT (QM_SANITIZE OR QM_TSAN OR QM_FUZZ))
  set(qm_screenshot ${qm_metainfo_dir}/screenshots/nimbodev.png)
  add_custom_command(OUTPUT ${qm_screenshot}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qm_metainfo_dir}/screenshots
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:nimbo-render>
            --size ${QM_SCREENSHOT_WIDTH}x${QM_SCREENSHOT_HEIGHT}
            ${PROJECT_SOURCE_DIR}/plotter/res/QMX12_sample.asc ${qm_screenshot}
    DEPENDS nimbo-render ${PROJECT_SOURCE_DIR}/plotter/res/QMX12_sample.asc
    COMMENT "Screenshot of NimboDev from the sample"
    VERBATIM)
  add_custom_target(nimbodev_screenshot ALL DEPENDS ${qm_screenshot})
  install(FILES ${qm_screenshot} DESTINATION ${qm_datadir}/screenshots)
endif()
