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
