# The compiler flags that make the program's C++ into 16-bit real-mode code: the one base list
# that both the freestanding check and LM75.COM compile with.
#
# -m16 emits 32-bit instructions with operand and address size prefixes, so the code needs a
# 386 but runs in real mode. Freestanding: no exceptions, RTTI, thread-safe statics, stack
# protector or control-flow protection, since DOS gives the program none of the run-time
# support they need; no unwind tables, which only make the image larger.
set(LM75_REALMODE_FLAGS -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti
    -fno-pic -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector
    -fcf-protection=none -Wall -Wextra -I${CMAKE_SOURCE_DIR})
if(LM75_WERROR)
  list(APPEND LM75_REALMODE_FLAGS -Werror)
endif()

# lm75_realmode_objects(<variable> <folder> <what> FLAGS <flag>... SOURCES <source>...): a
# command per source that compiles it with the system's compiler and FLAGS into <folder>,
# its object named after its path; <variable> receives the objects. <what> names the step in
# the build's messages.
function(lm75_realmode_objects variable folder what)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "FLAGS;SOURCES")
  file(MAKE_DIRECTORY ${folder})
  set(objects)
  foreach(src ${arg_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(REPLACE "/" "_" obj ${rel})
    set(obj ${folder}/${obj}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_CXX_COMPILER} ${arg_FLAGS} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "${what} of ${rel}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${variable} ${objects} PARENT_SCOPE)
endfunction()
