# The HTTP server of --serve: libmicrohttpd for HTTP, nlohmann-json for the JSON answers, and the
# live page's files built into the program. Without libmicrohttpd (or with -DLM75_HTTP=OFF) lm75
# is built without --serve, which then says so.
option(LM75_HTTP "Build the HTTP server of --serve (needs libmicrohttpd)" ON)

# The server's sources stand beside the other outputs but need the library.
list(FILTER OUTPUTS_SOURCES EXCLUDE REGEX "/outputs/http/server\\.cpp$")

set(LM75_HAVE_HTTP OFF)
if(LM75_HTTP)
  find_package(PkgConfig)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(MICROHTTPD IMPORTED_TARGET libmicrohttpd>=0.9.70)
  endif()
  find_package(nlohmann_json 3 QUIET)
  if(MICROHTTPD_FOUND AND nlohmann_json_FOUND)
    set(LM75_HAVE_HTTP ON)
  else()
    message(STATUS "libmicrohttpd or nlohmann-json not found: lm75 is built without --serve")
  endif()
endif()

if(LM75_HAVE_HTTP)
  file(GLOB LM75_WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/outputs/http/web/*.html
    ${CMAKE_SOURCE_DIR}/outputs/http/web/*.js ${CMAKE_SOURCE_DIR}/outputs/http/web/*.css)
  set(LM75_WEB_SOURCE ${CMAKE_BINARY_DIR}/generated/web_files.cpp)
  add_custom_command(OUTPUT ${LM75_WEB_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${LM75_WEB_SOURCE} "-DFILES=${LM75_WEB_FILES}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_web.cmake
    DEPENDS ${LM75_WEB_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_web.cmake
    COMMENT "Live page into the program"
    VERBATIM)
  # A target of its own, which needs nothing: a custom command of lm75_http would wait for the
  # libraries that lm75_http links, and every compile above lm75_http for the command.
  add_custom_target(lm75_web_files DEPENDS ${LM75_WEB_SOURCE})
  add_library(lm75_http STATIC ${CMAKE_SOURCE_DIR}/outputs/http/server.cpp ${LM75_WEB_SOURCE})
  add_dependencies(lm75_http lm75_web_files)
  target_include_directories(lm75_http PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(lm75_http PUBLIC lm75_outputs PkgConfig::MICROHTTPD nlohmann_json::nlohmann_json)
endif()
