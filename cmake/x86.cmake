# The x86 runner (sim/x86/): runs a .COM on the virtual PC with the unicorn CPU emulator. Without
# unicorn the build has no runner, and lm75 --dos says so.

# OFF builds without the runner even where unicorn is installed, as a machine without it does.
option(LM75_X86_RUNNER "Build the x86 runner for lm75 --dos (needs unicorn)" ON)
if(LM75_X86_RUNNER)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(UNICORN QUIET IMPORTED_TARGET unicorn)
  endif()
endif()

if(NOT UNICORN_FOUND)
  message(STATUS "unicorn not found (libunicorn-dev): building without the x86 runner")
  return()
endif()

file(GLOB X86_RUNNER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/x86/*.cpp)
add_library(lm75_x86 STATIC ${X86_RUNNER_SOURCES})
target_include_directories(lm75_x86 PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(lm75_x86 PUBLIC lm75_sim PkgConfig::UNICORN ${CMAKE_DL_LIBS})

if(NOT BUILD_TESTING)
  return()
endif()

# The runner's tests run LM75.COM and a probe program of their own.
if(COMMAND lm75_add_com)
  set(LM75_X86_PROBE_COM ${CMAKE_BINARY_DIR}/tests/x86/PROBE.COM)
  # With the x87's own instructions, for the runner's coprocessor.
  lm75_add_com(lm75_x86_probe ${LM75_X86_PROBE_COM}
    SOURCES ${CMAKE_SOURCE_DIR}/tests/x86/com/probe.cpp ${LM75_DOS_PLATFORM_SOURCES})

  # lm75_tests is defined after this file is included.
  function(lm75_x86_connect_tests)
    if(TARGET lm75_tests)
      lm75_tests_need(lm75_com lm75_x86_probe FILES ${CMAKE_BINARY_DIR}/LM75.COM
        ${LM75_X86_PROBE_COM})
      target_compile_definitions(lm75_tests PRIVATE LM75_X86_PROBE_COM="${LM75_X86_PROBE_COM}"
        LM75_COM_ELF="${CMAKE_BINARY_DIR}/dos/lm75_com/LM75.elf")
      if(CMAKE_OBJDUMP)
        target_compile_definitions(lm75_tests PRIVATE LM75_OBJDUMP="${CMAKE_OBJDUMP}")
      endif()
    endif()
  endfunction()
  cmake_language(DEFER CALL lm75_x86_connect_tests)
endif()
