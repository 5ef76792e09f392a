# Manual pages: every installed program gets one, made at build time by help2man from its
# --help, so the page and --help cannot drift (cmake/ManPage.cmake). doc/man/<program>.h2m,
# when present, adds the sections --help leaves out (files, examples, see also).
# qm_manual_page(<target>) is all a new program needs; the install list calls it.
find_program(QM_HELP2MAN help2man)
find_program(QM_GZIP gzip)

function(qm_manual_page program)
  # Sanitizer and fuzzing builds are never installed.
  if(NOT TARGET ${program} OR QM_SANITIZE OR QM_TSAN OR QM_FUZZ)
    return()
  endif()
  if(NOT QM_HELP2MAN OR NOT QM_GZIP)
    message(STATUS "help2man or gzip not found: no manual page for ${program} (scripts/setup installs them)")
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  set(include ${PROJECT_SOURCE_DIR}/doc/man/${program}.h2m)
  set(extra)
  if(EXISTS ${include})
    set(extra ${include})
  else()
    set(include "")
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DOUT=${page} -DINCLUDE=${include}
            -DHELP2MAN=${QM_HELP2MAN} -DGZIP=${QM_GZIP} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake ${extra}
    COMMENT "Manual page ${program}(1)"
    VERBATIM)
  add_custom_target(man_${program} ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
