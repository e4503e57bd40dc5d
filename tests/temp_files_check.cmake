# The tests that make temporary files, run with TMPDIR set to an empty directory of their own:
# they must make them there, and leave it empty.
#
#   cmake -DTESTS=lm75_tests -DFILTER=... -DWORK_DIR=... -P temp_files_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(ENV{TMPDIR} ${WORK_DIR})
execute_process(COMMAND ${TESTS} --gtest_filter=${FILTER} --gtest_brief=1
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the tests failed:\n${output}")
endif()
if(NOT output MATCHES "PASSED")
  message(FATAL_ERROR "no test ran:\n${output}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
if(left)
  string(REPLACE ";" "\n  " left "${left}")
  message(FATAL_ERROR "left behind in TMPDIR:\n  ${left}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
