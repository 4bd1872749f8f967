# Run by CTest before the tests: lists the suites of a GoogleTest program and adds one
# test per suite, which runs that suite's cases in one process. Starting the sanitized
# program costs about a second, a thousand times over when every case has its own
# process; a suite shares that cost among its cases, and a failing case still shows in
# the suite's output.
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
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends its name with a dot (a typed or
  # parameterised suite adds a comment after it).
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([=[${suite}]=] [==[${TEST_EXECUTABLE}]==] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${TEST_TIMEOUT} ENVIRONMENT [=[${TEST_ENVIRONMENT}]=])\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
