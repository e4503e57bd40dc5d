# Benchmark programs that scripts/bench runs.
add_executable(lm75_pacing_bench ${CMAKE_SOURCE_DIR}/bench/pacing.cpp)
target_link_libraries(lm75_pacing_bench PRIVATE lm75_cli)
