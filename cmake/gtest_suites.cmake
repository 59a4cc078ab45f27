# One ctest test per test suite of a GoogleTest program, found after the
# program is built (as gtest_discover_tests does for single tests).
#
# A sanitized test program costs a good part of a second to start and to check
# for leaks at exit, more than most of its tests take to run: a process per
# suite pays that once for the suite instead of once for each of its tests.
#
# Included, this file defines vexlon_discover_suites(); run as a script
# (cmake -P) after the build, it lists the program's tests and writes the
# ctest file that declares one test per suite.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(VEXLON_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

  # vexlon_discover_suites(target TIMEOUT seconds DISCOVERY_TIMEOUT seconds):
  # each suite of the target becomes the ctest test "target:Suite", for a
  # parameterised or typed suite "target:Prefix/Suite" or "target:Suite/0".
  # The program's name keeps apart suites of one name in two programs.
  function(vexlon_discover_suites target)
    cmake_parse_arguments(D "" "TIMEOUT;DISCOVERY_TIMEOUT" "" ${ARGN})
    set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
    add_custom_command(
      TARGET ${target} POST_BUILD
      BYPRODUCTS "${tests_file}"
      COMMAND "${CMAKE_COMMAND}"
              -D "TEST_TARGET=${target}"
              -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
              -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
              -D "TEST_TIMEOUT=${D_TIMEOUT}"
              -D "DISCOVERY_TIMEOUT=${D_DISCOVERY_TIMEOUT}"
              -D "CTEST_FILE=${tests_file}"
              -P "${VEXLON_GTEST_SUITES_SCRIPT}"
      VERBATIM)
    file(WRITE "${include_file}"
      "if(EXISTS \"${tests_file}\")\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  endfunction()
  return()
endif()

# Script mode: TEST_TARGET, TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_TIMEOUT,
# DISCOVERY_TIMEOUT and CTEST_FILE are given with -D.
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()

# The listing is "Suite." lines, each followed by its tests indented by two
# spaces; a parameterised test or a typed suite carries a "  # ..." comment
# with its value or type, which is dropped with anything that could split the
# text as a list.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REGEX REPLACE "[][;\\\\]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^  +([^ ]+)$")
    if(suites EQUAL 0)
      message(FATAL_ERROR "${TEST_EXECUTABLE}: test ${CMAKE_MATCH_1} before any suite")
    endif()
    # gtest leaves out a test whose suite or own name starts with DISABLED_
    # (such a test is run by its neighbours in a child process).
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite_${suites} MATCHES "^DISABLED_")
      math(EXPR count_${suites} "${count_${suites}} + 1")
    endif()
  elseif(line MATCHES "^([^ ]+)\\.$")
    math(EXPR suites "${suites} + 1")
    set(suite_${suites} "${CMAKE_MATCH_1}")
    set(count_${suites} 0)
  elseif(NOT line STREQUAL "" AND NOT line MATCHES "^Running main\\(\\) from ")
    message(FATAL_ERROR "${TEST_EXECUTABLE}: unexpected line in the test listing: ${line}")
  endif()
endforeach()
if(suites EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests")
endif()

set(script "")
foreach(i RANGE 1 ${suites})
  set(suite "${suite_${i}}")
  set(name "${TEST_TARGET}:${suite}")
  set(count ${count_${i}})
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
  if(count EQUAL 0)
    # Every test of the suite is disabled.
    string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
  endif()
  # The suite counts as skipped only when every one of its tests was: the
  # summary then names as many skipped tests as the suite runs, which a
  # failure or a pass among them would make fewer.
  string(APPEND script
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " TIMEOUT ${TEST_TIMEOUT}"
    " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\] ${count} tests?, listed below:]==])\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
