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
sim/machine.h|#include "readings/bus_readings.h"|fail
sim/machine.cpp|#include "trace/io_log.h"|fail
sim/machine.cpp|#include "parport/ppdev_port.h"|fail
sim/machine.cpp|#include "sim/x86/runner.h"|fail
sim/machine.cpp|#include "bus_readings.h"|fail
sim/machine.cpp|#include "sim/sensor/sensor_board.h"|pass
sim/machine.h|#include "sim/bios/video_bios.h"|pass
sim/chips/timer8254.cpp|#include "sim/machine.h"|fail
sim/chips/parallel_port.h|#include "sim/sensor/adapter.h"|fail
sim/chips/parallel_port.h|#include "sim/io_bus.h"|pass
sim/bios/video_bios.cpp|#include "sim/chips/port_b.h"|fail
sim/bios/screen.cpp|#include "sim/bios/cp437.h"|pass
sim/bios/keyboard_bios.h|#include "sim/memory.h"|pass
sim/sensor/sensor_board.h|#include "trace/vcd_trace.h"|fail
sim/sensor/sensor_board.h|#include "sim/chips/parallel_port.h"|pass
sim/sensor/lm75.cpp|#include "sim/bios/time_of_day.h"|fail
sim/sensor/lm75.cpp|#include "sim/machine.h"|fail
sim/x86/runner.cpp|#include "sim/machine.h"|pass
sim/x86/teletype.cpp|#include "sim/bios/video_bios.h"|pass
sim/x86/runner.cpp|#include "sim/sensor/lm75.h"|fail
sim/x86/runner.cpp|#include "readings/reading.h"|fail
sim/other/device.cpp|#include "sim/clock.h"|pass
sim/other/device.cpp|#include "front/chart.h"|fail
trace/vcd_trace.h|#include "sim/sensor/line_observer.h"|pass
trace/io_log.h|#include "sim/io_observer.h"|pass
trace/io_log.cpp|#include "readings/reading.h"|fail
trace/screen_log.cpp|#include "cli/outputs.h"|fail
readings/bus_readings.h|#include "sim/chips/parallel_port.h"|pass
readings/bus_readings.cpp|#include "sim/sensor/adapter.h"|pass
readings/bus_readings.h|#include "sim/io_observer.h"|pass
outputs/csv/csv_log.cpp|#include "sim/machine.h"|fail
outputs/mqtt/publisher.cpp|#include "sim/machine.h"|fail
outputs/any_new/sink.h|#include "sim/machine.h"|fail
outputs/http/server.cpp|#include "sim/sensor/lm75.h"|fail
outputs/http/server.cpp|#include "sim/bios/screen.h"|fail
outputs/http/server.cpp|#include "front/chart.h"|fail
outputs/http/server.cpp|#include "trace/io_log.h"|fail
outputs/http/server.cpp|#include <microhttpd.h>|pass
readings/stream.h|#include "readings/sink.h"|pass
readings/stream.h|#include "outputs/csv/csv_log.h"|fail
outputs/http/server.cpp|#include "readings/reading_json.h"|pass
outputs/mqtt/topics.cpp|#include "sim/clock.h"|pass
readings/wall_time.h|#include "sim/start_time.h"|pass
readings/wall_time.h|#include "../sim/machine.h"|fail
parport/ppdev_port.cpp|#include "sim/io_bus.h"|pass
parport/ppdev_port.cpp|#include "sim/sensor/adapter.h"|pass
parport/ppdev_port.cpp|#include "readings/reading.h"|fail
parport/ppdev_port.cpp|#include "cli/outputs.h"|fail
front/terminal.h|#include "readings/reading.h"|pass
front/key_map.cpp|#include "sim/bios/keys.h"|pass
front/terminal.cpp|#include "cli/options.h"|fail
front/terminal.cpp|#include "trace/screen_log.h"|fail
front/terminal.cpp|#include "parport/ppdev_port.h"|fail
platform/host/pc.cpp|#include "sim/machine.h"|pass
platform/host/pc.cpp|#include "app/program.h"|pass
platform/host/pc.cpp|#include "cli/run.h"|fail
platform/dos/pc.cpp|#include "sim/machine.h"|fail
platform/dos/pc.cpp|#include "platform/dos/bios.h"|pass
cli/run.cpp|#include "trace/io_log.h"|pass
cli/run.cpp|#include "parport/ppdev_port.h"|pass
cli/run.cpp|#include "readings/bus_readings.h"|pass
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
