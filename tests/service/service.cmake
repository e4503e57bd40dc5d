# The service's checks against the real systemd-analyze and logrotate.
add_test(NAME service_unit
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/service/unit_check.sh ${CMAKE_BINARY_DIR} 1.3)
# Needs lm75 to notice that its log was renamed and to go on in a new file at the path.
add_test(NAME service_logrotate_renamed_log_goes_on_in_a_new_file
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/service/logrotate_check.sh $<TARGET_FILE:lm75>
          ${CMAKE_SOURCE_DIR}/service/lm75.logrotate)
add_test(NAME service_install_script
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/service/install_script_check.sh
          ${CMAKE_SOURCE_DIR}/scripts/install ${CMAKE_BINARY_DIR})
add_test(NAME service_system_calls_pass_the_filter
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/service/syscall_check.sh ${CMAKE_BINARY_DIR}
          ${CMAKE_SOURCE_DIR}/service/lm75.service.in)
