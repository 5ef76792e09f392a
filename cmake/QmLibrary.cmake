# qm_folder_library(NAME DIR [LINKS ...])
# A static library of every .cpp/.h in DIR (not recursive). Adding a source file needs no
# edit here; an empty folder still gives a linkable library.
function(qm_folder_library name dir)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// folder ${dir} has no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${dir})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# qm_test_folder(DIR LINKS ... [TOOLS ...] [THREADS])
# One GoogleTest program of every .cpp in tests/DIR, named test_<dir with / as _>, with the
# test-support library.
# TOOLS: the programs of the build its tests start (the simulator, the command-line tools);
# they are built with it, and a test that cannot start one fails.
# THREADS: its tests start threads (the code under test, or the test itself): it carries the
# label "threads", which the test command runs under ThreadSanitizer.
function(qm_test_folder dir)
  cmake_parse_arguments(ARG "THREADS" "" "LINKS;TOOLS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" tname "test_${dir}")
  add_executable(${tname} ${srcs})
  target_include_directories(${tname} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  target_link_libraries(${tname} PRIVATE ${ARG_LINKS} qm_testsupport qm_testmain GTest::gtest GTest::gmock Qt6::Test)
  if(ARG_TOOLS)
    add_dependencies(${tname} ${ARG_TOOLS})
  endif()
  add_test(NAME ${tname} COMMAND ${tname})
  set_tests_properties(${tname} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QM_SOURCE_DIR=${PROJECT_SOURCE_DIR};QM_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    TIMEOUT 600)
  if(ARG_THREADS)
    set_tests_properties(${tname} PROPERTIES LABELS threads)
  endif()
endfunction()

# The library a bench or fuzz program links follows from the first word of its file name:
# reply_throughput.cpp links corvane_reply, datafile_read.cpp links nimbo_datafile, ...
function(qm_lib_for_file file outvar)
  get_filename_component(n ${file} NAME_WE)
  string(REGEX MATCH "^[a-z]+" word ${n})
  set(map serial corvane_serial reply corvane_reply commands corvane_commands
          upload corvane_upload session corvane_session shell corvane_shell
          settings nimbo_settings datafile nimbo_datafile chart nimbo_chart config nimbo_config view nimbo_view
          nimbo nimbo_shell)
  list(FIND map ${word} i)
  if(i GREATER -1)
    math(EXPR j "${i} + 1")
    list(GET map ${j} lib)
    set(${outvar} ${lib} PARENT_SCOPE)
  else()
    set(${outvar} qm_common PARENT_SCOPE)
  endif()
endfunction()
