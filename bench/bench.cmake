# Benchmark programs that scripts/bench runs.
add_executable(lm75_pacing_bench ${CMAKE_SOURCE_DIR}/bench/pacing.cpp)
target_link_libraries(lm75_pacing_bench PRIVATE lm75_cli)
if(TARGET lm75_http)
  add_executable(lm75_http_bench ${CMAKE_SOURCE_DIR}/bench/http_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/outputs/http/http_client_fixture.cpp)
  target_link_libraries(lm75_http_bench PRIVATE lm75_http)
endif()
