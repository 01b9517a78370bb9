# One CTest test per GoogleTest suite: CTest runs `<program> --gtest_filter=<suite>.*` for each
# suite of a test program, so that a suite's cases share one start of the program. A test
# program's start and end (the loader, the engine's libraries, an X connection and an OpenGL
# context for the GL tests) cost 40 ms of CPU or more, about as much as most cases themselves:
# a process per case, the unit and OpenGL programs' 2,685 cases took 780 s of CPU; a process
# per suite, 568 s.
#
# The cases of a suite therefore share the process: what one case leaves in the program's
# state (settings, singletons, the shared application of the GL tests) the next one sees, so a
# suite's fixture sets up what its cases rely on. A suite whose every case skipped itself
# counts as skipped (tests/testmain.cpp exits with 77); a case that skipped beside others that
# ran shows as "[  SKIPPED ]" in the suite's output.
#
# Every suite requires the fixture "orvanta_run", whose cleanup (tests/CMakeLists.txt, the
# check that nothing of the run is left) CTest runs once they have all ended.
#
# Like GoogleTest's own discovery in PRE_TEST mode, the suites are listed when CTest starts,
# whenever the program is newer than its list. Run one case with the program itself, e.g.
# `./build/tests/orvanta_tests --gtest_filter='ZipReaderTest.HostileArchives'`.

set(OV_SUITE_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# ov_add_suite_tests(<target> LABELS <labels> TIMEOUT <seconds> WORKING_DIRECTORY <folder>)
function(ov_add_suite_tests target)
  cmake_parse_arguments(arg "" "TIMEOUT;WORKING_DIRECTORY" "LABELS" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(list_file "${base}.cmake")
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${list_file}]==] OR\n"
    "     NOT [==[${list_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${list_file}]==] IS_NEWER_THAN [==[${OV_SUITE_TESTS_SCRIPT}]==])\n"
    "    include([==[${OV_SUITE_TESTS_SCRIPT}]==])\n"
    "    ov_write_suite_tests([==[$<TARGET_FILE:${target}>]==] [==[${list_file}]==]\n"
    "      [==[${arg_WORKING_DIRECTORY}]==] [==[${arg_LABELS}]==] ${arg_TIMEOUT})\n"
    "  endif()\n"
    "  include([==[${list_file}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# Run by CTest: lists the program's suites and writes one add_test per suite to `list_file`.
function(ov_write_suite_tests program list_file workdir labels timeout)
  execute_process(
    COMMAND "${program}" --gtest_list_tests
    WORKING_DIRECTORY "${workdir}"
    TIMEOUT 120
    RESULT_VARIABLE status
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${status}):\n${listing}${errors}")
  endif()
  # A suite line starts in the first column and ends its name with a dot; a typed suite's
  # line goes on with "  # TypeParam = ...". Case lines are indented. A case named DISABLED_...
  # (one a test starts in a child process of its own) does not run in its suite, and a suite
  # with no other case is listed as disabled, as GoogleTest's discovery lists such a case.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_0-9/]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(enabled_${suite} OFF)
      set(suite_disabled OFF)
      if(suite MATCHES "^DISABLED_|/DISABLED_")
        set(suite_disabled ON)
      endif()
    elseif(line MATCHES "^  ([A-Za-z_0-9/]+)" AND DEFINED suite)
      if(NOT suite_disabled AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        set(enabled_${suite} ON)
      endif()
    endif()
  endforeach()
  if(NOT suites)
    message(FATAL_ERROR "${program} lists no test suite:\n${listing}")
  endif()
  set(text "")
  foreach(suite IN LISTS suites)
    string(APPEND text
      "add_test([==[${suite}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==]"
      " LABELS [==[${labels}]==] TIMEOUT ${timeout} SKIP_RETURN_CODE 77"
      " FIXTURES_REQUIRED orvanta_run")
    if(NOT enabled_${suite})
      string(APPEND text " DISABLED TRUE")
    endif()
    string(APPEND text ")\n")
  endforeach()
  file(WRITE "${list_file}" "${text}")
endfunction()
