# The HTTP server against real parts: Debian's Prometheus and promtool, headless chromium
# through Selenium, and a load of idle, slow, scraping and malformed clients while the program
# measures in real time. Each starts what it needs on free loopback ports and stops it.
if(NOT TARGET lm75_http)
  return()
endif()
add_executable(lm75_metrics_states ${CMAKE_SOURCE_DIR}/tests/outputs/http/metrics_states.cpp)
target_link_libraries(lm75_metrics_states PRIVATE lm75_outputs)

set(SERVE_TESTS ${CMAKE_SOURCE_DIR}/tests/outputs/http)
add_test(NAME serve_prometheus
  COMMAND /usr/bin/python3 ${SERVE_TESTS}/prometheus_check.py $<TARGET_FILE:lm75>
          $<TARGET_FILE:lm75_metrics_states>)
add_test(NAME serve_page
  COMMAND /usr/bin/python3 ${SERVE_TESTS}/page_check.py $<TARGET_FILE:lm75>
          ${CMAKE_BINARY_DIR}/serve-artifacts)
set_tests_properties(serve_prometheus serve_page PROPERTIES TIMEOUT 120)
# A short run for the suite; scripts/bench runs it for 30 s.
add_test(NAME serve_load
  COMMAND /usr/bin/python3 ${SERVE_TESTS}/load_check.py $<TARGET_FILE:lm75> 10)
set_tests_properties(serve_load PROPERTIES TIMEOUT 90)
# A build without the HTTP library configures, and leaves --serve out.
add_test(NAME configure_without_http
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/configure-without-http
          -DLM75_HTTP=OFF -DBUILD_TESTING=OFF)
