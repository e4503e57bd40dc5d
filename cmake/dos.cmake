# LM75.COM, the program for DOS: the program's sources and platform/dos/ compiled as real-mode
# code (-m16) by the system's g++, linked to an ELF image at offset 0x100 and cut out of it as a
# flat .COM image.

# Sections per function and per object let the link drop what the program never reaches.
set(LM75_DOS_FLAGS ${LM75_REALMODE_FLAGS} -ffunction-sections -fdata-sections)
# LM75.COM runs on a 386 without a coprocessor too: its float and double arithmetic calls the
# routines of platform/dos/soft_float.cpp in place of x87 instructions.
set(LM75_DOS_SOFT_FLOAT_FLAGS -msoft-float)
set(LM75_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/com.ld)
set(LM75_DOS_LINK_FLAGS -m16 -nostdlib -no-pie -static -Wl,--gc-sections -Wl,--build-id=none
    -Wl,-T,${LM75_DOS_LINKER_SCRIPT})
include(CheckLinkerFlag)
# The image is one segment that is code, data and stack at once.
check_linker_flag(CXX -Wl,--no-warn-rwx-segments LM75_LD_HAS_NO_WARN_RWX)
if(LM75_LD_HAS_NO_WARN_RWX)
  list(APPEND LM75_DOS_LINK_FLAGS -Wl,--no-warn-rwx-segments)
endif()
if(LM75_WERROR)
  list(APPEND LM75_DOS_LINK_FLAGS -Wl,--fatal-warnings)
endif()

if(NOT CMAKE_OBJCOPY)
  find_program(CMAKE_OBJCOPY objcopy REQUIRED)
endif()

set(LM75_DOS_PLATFORM_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/dos/crt0.S
  ${CMAKE_SOURCE_DIR}/platform/dos/bioscall.S
  ${CMAKE_SOURCE_DIR}/platform/dos/pc.cpp
  ${CMAKE_SOURCE_DIR}/platform/dos/string.cpp)

# lm75_add_com(<target> <output .COM> [FLAGS <flag>...] SOURCES <source>...): a target, part of
# the default build, that makes the .COM from real-mode sources (C++ and .S), compiled with
# LM75_DOS_FLAGS and FLAGS. The sources must define RunProgram().
function(lm75_add_com target output)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FLAGS;SOURCES")
  set(work ${CMAKE_BINARY_DIR}/dos/${target})
  lm75_realmode_objects(objects ${work} "Real-mode build" FLAGS ${LM75_DOS_FLAGS} ${arg_FLAGS}
    SOURCES ${arg_SOURCES})
  get_filename_component(name ${output} NAME_WE)
  get_filename_component(dir ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_CXX_COMPILER} ${LM75_DOS_LINK_FLAGS} -Wl,-Map,${work}/${name}.map
            -o ${work}/${name}.elf ${objects}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${work}/${name}.elf ${output}
    DEPENDS ${objects} ${LM75_DOS_LINKER_SCRIPT}
    COMMENT "Linking ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

lm75_add_com(lm75_com ${CMAKE_BINARY_DIR}/LM75.COM FLAGS ${LM75_DOS_SOFT_FLOAT_FLAGS}
  SOURCES ${PROGRAM_SOURCES} ${LM75_DOS_PLATFORM_SOURCES}
          ${CMAKE_SOURCE_DIR}/platform/dos/soft_float.cpp)
