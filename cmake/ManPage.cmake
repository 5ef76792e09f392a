# Makes one manual page (section 1, gzipped) from a program's --help and --version with help2man.
# Run with cmake -P; PROGRAM, OUT, HELP2MAN, GZIP and, when the program has one, INCLUDE (the
# extra sections help2man reads: files, examples, see also) are set by qm_manual_page().
#
# The --help texts share one form: "Usage:" lines, a one-line summary (the page's NAME), a
# description, "Options:" and finally "Exit status:", which becomes the EXIT STATUS section.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT help MATCHES "^Usage:[^\n]*\n(  or:[^\n]*\n)*([^\n]+)")
  message(FATAL_ERROR "${PROGRAM} --help does not start with Usage: lines and a summary")
endif()
string(REGEX REPLACE "\\.$" "" summary "${CMAKE_MATCH_2}")
if(NOT help MATCHES "\nExit status:\n")
  message(FATAL_ERROR "${PROGRAM} --help says nothing of its exit status")
endif()

set(args --no-info --section=1 --name=${summary} "--source=Corvane and NimboDev"
    --output=${OUT}.tmp)
if(INCLUDE)
  list(APPEND args --include=${INCLUDE})
endif()
execute_process(COMMAND ${HELP2MAN} ${args} ${PROGRAM} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
file(READ ${OUT}.tmp page)
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
file(WRITE ${OUT}.tmp "${page}")
# Debian ships pages compressed, without a time stamp in the gzip header.
execute_process(COMMAND ${GZIP} -9nf ${OUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${OUT}")
endif()
file(RENAME ${OUT}.tmp.gz ${OUT})
file(REMOVE ${OUT}.tmp)
