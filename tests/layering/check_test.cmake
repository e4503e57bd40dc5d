# The layering check against small trees of one file each: it must refuse every include that
# crosses a layer, name the file, and let the allowed ones through.
#
#   cmake -DCHECK=<check.cmake> -DWORK_DIR=<scratch folder> -P check_test.cmake

# file | the preprocessor line | pass or fail
set(cases [[
app/status_screen.cpp|#include "sim/chips/parallel_port.h"|fail
app/status_screen.cpp|#include <string.h>|fail
console/console.h|#include <string>|fail
timing/timer_delay.cpp|  #  include "front/terminal.h"|fail
i2c/bus.cpp|#include "platform/host/host.h"|fail
i2c/bus.cpp|#include "../sim/clock.h"|fail
i2c/bus.cpp|#include "i2c/../sim/clock.h"|fail
i2c/bus.cpp|#include "line_driver.h"|fail
app/program.cpp|#include HEADER|fail
app/sub/deeper.h|#include <stdio.h>|fail
platform/pc.h|#include "app/program.h"|fail
sim/machine.cpp|#include "front/terminal.h"|fail
sim/x86/runner.cpp|#include "cli/options.h"|fail
sim/machine.cpp|#include "app/program.h"|fail
sim/machine.cpp|#include "platform/pc.h"|fail
sim/machine.cpp|#include "../console/console.h"|fail
app/program.cpp|#include <stdint.h>|pass
app/program.cpp|#include "platform/pc.h"|pass
app/program.cpp|#include "console/console.h"  // the screen|pass
timing/timer_delay.h|#include "i2c/lm75.h"|pass
platform/pc.h|#include <stdint.h>|pass
sim/machine.cpp|#include <string>|pass
sim/x86/runner.cpp|#include <unicorn/unicorn.h>|pass
sim/machine.cpp|#include "sim/console_port.h"|pass
cli/main.cpp|#include "app/program.h"|pass
]])

string(REPLACE "\n" ";" cases "${cases}")
set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  if(case STREQUAL "")
    continue()
  endif()
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  math(EXPR index "${index} + 1")
  set(tree ${WORK_DIR}/case${index})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${file} "// a file of the tree\n${line}\nint x;\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  if(NOT got STREQUAL expected)
    message("${file}: `${line}`: expected ${expected}, got ${got}\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(got STREQUAL "fail" AND NOT out MATCHES "${file}: #include")
    message("${file}: `${line}`: refused, but the message does not name the file:\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases wrong")
endif()
