# The fake ppdev device (a library that tests preload into lm75 and into the port client) and
# the client that drives sim::PpdevPort and the adapter check directly.
set(FAKE_PPDEV_SIM_SOURCES sim/sensor/adapter sim/sensor/i2c_bit_front sim/sensor/i2c_decoder
    sim/sensor/i2c_slave sim/sensor/lm75 sim/chips/parallel_port sim/sensor/sensor_board
    sim/sensor/temperature)
list(TRANSFORM FAKE_PPDEV_SIM_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
list(TRANSFORM FAKE_PPDEV_SIM_SOURCES APPEND .cpp)
add_library(fake_ppdev SHARED ${CMAKE_SOURCE_DIR}/tests/parport/fake_ppdev.cpp
  ${FAKE_PPDEV_SIM_SOURCES})
target_include_directories(fake_ppdev PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(fake_ppdev PRIVATE dl)
set_target_properties(fake_ppdev PROPERTIES CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

add_executable(port_client ${CMAKE_SOURCE_DIR}/tests/parport/port_client.cpp)
target_link_libraries(port_client PRIVATE lm75_cli)
lm75_tests_need(fake_ppdev port_client)
