# Run by CTest before the tests: lists the suites of a GoogleTest program and adds one
# test per few consecutive suites, which runs their cases in one process. Starting the
# sanitized program costs most of a second, thousands of times over when every case
# has its own process and hundreds of times when every suite has; a few suites share
# that cost, and a failing case still shows in its test's output. The test is named
# after its suites joined by "+", so "ctest -R Suite" still finds a suite.
# Inputs: TEST_EXECUTABLE, TEST_TIMEOUT, TEST_ENVIRONMENT, CTEST_FILE.
set(saved_asan_options "$ENV{ASAN_OPTIONS}")
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
set(ENV{ASAN_OPTIONS} "${saved_asan_options}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()
# The listing's case lines may show parameters holding characters that CMake's lists
# read as escapes or brackets (a backslash before the separator, an unbalanced "["):
# they would merge a suite's line into the one before it and lose the suite. Suite names
# hold none of them.
string(REGEX REPLACE "[][\\;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
# Every line that starts in the first column names a suite: counted apart from the
# split, so that a suite lost to it stops the run instead of going untested.
string(REGEX MATCHALL "\n[^ \n]" suite_lines "\n${listing}")
list(LENGTH suite_lines suites_listed)
# The suites' seconds in an earlier run: a test's cost is the sum of its suites', and
# CTest starts the costliest tests first.
set(QUARRION_SUITE_ALONE_SECONDS 10)
include("${CMAKE_CURRENT_LIST_DIR}/SuiteCosts.cmake")
while(QUARRION_SUITE_COSTS)
  list(POP_FRONT QUARRION_SUITE_COSTS suite seconds)
  set("suite_cost_${suite}" ${seconds})
endwhile()
set(suites_added 0)
# Most suites take a second or less, about what starting and ending the sanitized program
# costs: a test holds up to twelve of them. A suite whose recorded cost is
# QUARRION_SUITE_ALONE_SECONDS or more (SuiteCosts.cmake sets it from the run's whole
# time) has a test of its own, so that the long ones do not gather into one test that the
# others wait for, nor carry quick ones along.
set(suites_per_test 12)
set(script "")
set(batch "")
set(batch_size 0)
function(add_batch)
  if(batch_size EQUAL 0)
    return()
  endif()
  list(JOIN batch "+" name)
  set(cost 0)
  foreach(suite IN LISTS batch)
    if(DEFINED "suite_cost_${suite}")
      math(EXPR cost "${cost} + ${suite_cost_${suite}}")
    endif()
  endforeach()
  list(TRANSFORM batch APPEND ".*")
  list(JOIN batch ":" filter)
  string(APPEND script
    "add_test([=[${name}]=] [==[${TEST_EXECUTABLE}]==] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES TIMEOUT ${TEST_TIMEOUT} COST ${cost} ENVIRONMENT [=[${TEST_ENVIRONMENT}]=])\n")
  set(script "${script}" PARENT_SCOPE)
  set(batch "" PARENT_SCOPE)
  set(batch_size 0 PARENT_SCOPE)
endfunction()
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends its name with a dot (a typed or
  # parameterised suite adds a comment after it).
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(suite_cost 0)
    if(DEFINED "suite_cost_${suite}")
      set(suite_cost ${suite_cost_${suite}})
    endif()
    # A slow suite has a test of its own: the quick ones before it end theirs.
    if(suite_cost GREATER_EQUAL QUARRION_SUITE_ALONE_SECONDS)
      add_batch()
    endif()
    list(APPEND batch "${suite}")
    math(EXPR batch_size "${batch_size} + 1")
    math(EXPR suites_added "${suites_added} + 1")
    if(batch_size EQUAL suites_per_test OR suite_cost GREATER_EQUAL QUARRION_SUITE_ALONE_SECONDS)
      add_batch()
    endif()
  endif()
endforeach()
add_batch()
if(NOT suites_added EQUAL suites_listed)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists ${suites_listed} suites, but only ${suites_added} became tests")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
