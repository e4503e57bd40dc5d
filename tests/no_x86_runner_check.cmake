# A build without the x86 runner (as on a machine without libunicorn-dev) configures with the
# notice, and its test program leaves out the runner's own tests, which would not link. Its
# --dos tests skip themselves, saying so. (A full build of it takes as long as the main one,
# too long to run with every test run.)
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P no_x86_runner_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -DLM75_X86_RUNNER=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${output}")
endif()
if(NOT output MATCHES "building without the x86 runner")
  message(FATAL_ERROR "no notice that the build has no x86 runner:\n${output}")
endif()
file(GLOB_RECURSE rules ${WORK_DIR}/CMakeFiles/lm75_tests.dir/*.make)
foreach(rule ${rules})
  file(STRINGS ${rule} x86_tests REGEX "tests/x86/")
  if(x86_tests)
    list(GET x86_tests 0 first)
    message(FATAL_ERROR "the test program still has the runner's tests: ${first}")
  endif()
endforeach()
file(GLOB_RECURSE defines ${WORK_DIR}/CMakeFiles/lm75_tests.dir/flags.make)
file(STRINGS ${defines} with_runner REGEX "LM75_HAVE_X86_RUNNER")
if(with_runner)
  message(FATAL_ERROR "the tests are built as if the runner were there")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
