# --mqtt: libmosquitto, the Eclipse Mosquitto project's own client library, found through
# pkg-config. Without it (or with -DLM75_MQTT=OFF) lm75 is built without --mqtt and says so
# when the option is given. The messages are JSON made with nlohmann-json.
option(LM75_MQTT "Build --mqtt (needs libmosquitto)" ON)

find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(lm75_readings PUBLIC nlohmann_json::nlohmann_json)

if(LM75_MQTT)
  find_package(PkgConfig)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(MOSQUITTO IMPORTED_TARGET libmosquitto)
  endif()
endif()
if(MOSQUITTO_FOUND)
  find_package(Threads REQUIRED)
  add_library(lm75_mqtt STATIC ${CMAKE_SOURCE_DIR}/outputs/mqtt/publisher.cpp)
  target_link_libraries(lm75_mqtt PUBLIC lm75_outputs PkgConfig::MOSQUITTO Threads::Threads)
  target_compile_definitions(lm75_mqtt PUBLIC LM75_HAVE_MQTT=1)
else()
  message(STATUS "lm75: no libmosquitto (libmosquitto-dev); building without --mqtt")
endif()
