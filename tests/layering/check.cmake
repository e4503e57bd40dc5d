# The layers point down only, and each room includes only what it stands on:
#
#   app/ i2c/ timing/ console/  the program: freestanding; <stdint.h>, "platform/pc.h" and its
#                               own headers, named by their path from the top of the tree
#   platform/pc.h               the seam: <stdint.h> alone
#   platform/dos/               the seam in real mode: platform/ alone
#   platform/host/              the seam forwarded to the virtual PC: platform/, the program's
#                               entry (app/), sim/
#   sim/                        the virtual PC. No room of it includes the program, the platform
#                               layers, or the folders that watch or drive it (trace/ readings/
#                               outputs/ parport/ front/ cli/). Inside it:
#     sim/ itself               the machine, clock, I/O bus, memory, stop: ties the rooms
#                               together, so it includes chips/, bios/ and sensor/, but not
#                               x86/, which runs on the machine
#     sim/chips/ sim/bios/      devices and BIOS services: sim/ itself but the machine (a device
#                               knows the bus, the clock and the memory, not what holds it), and
#                               not each other
#     sim/sensor/               the same, and sim/chips/: the sensor board carries a parallel
#                               port, whose registers the adapter is wired to
#     sim/x86/                  runs a .COM on the Machine: sim/ itself and sim/bios/ (the
#                               teletype writes through the video BIOS)
#   trace/                      observers that record a run: sim/
#   readings/                   the decoder, the readings, the stream, the hand-off, the wall
#                               time: a Reading, the clock, the port's registers and the
#                               adapter's wiring; sim/ itself but the machine, sim/chips/,
#                               sim/sensor/adapter.h
#   i2c/lm75_register.h         the sensors' addresses and register format, freestanding: the
#                               one header of the program that sim/sensor/, readings/,
#                               outputs/ and front/ include too
#   outputs/                    one folder per output, each a sink of the stream: readings/,
#                               sim/ itself but the machine, outputs/. A sink knows a Reading
#                               and nothing of the machine.
#   parport/                    the real port, a device on the machine's I/O bus: sim/
#   front/                      the terminal: sim/, readings/
#   cli/                        the command: everything
# In every room a project header is named by its path from the top of the tree (no "../", no
# bare "file.h"), and a header named by a macro is refused, since only the preprocessor knows
# which one it is. Library headers (<string>, <unicorn/unicorn.h>) are no room's business.
#
#   cmake -DSOURCE_DIR=<top of the tree> -P check.cmake
# fails with one line per include that crosses a layer.

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<top of the tree> -P check.cmake")
endif()

set(program_folders app i2c timing console)
set(project_folders ${program_folders} platform sim trace readings outputs parport front cli tests bench)
set(source_patterns *.h *.hpp *.cpp *.cc *.inc *.S)

# The rooms, first match first: room(<regex on a file's path> <why> ALLOW <regex>... [DENY
# <regex>...]). A project header may be included when its path matches an ALLOW and no DENY.
set(rooms)
function(room files why)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ALLOW;DENY")
  list(LENGTH rooms n)
  set(room_${n}_files "${files}" PARENT_SCOPE)
  set(room_${n}_why "${why}" PARENT_SCOPE)
  set(room_${n}_allow "${arg_ALLOW}" PARENT_SCOPE)
  set(room_${n}_deny "${arg_DENY}" PARENT_SCOPE)
  list(APPEND rooms ${n})
  set(rooms "${rooms}" PARENT_SCOPE)
endfunction()

set(core "sim/[^/]+")
set(machine "sim/machine\\.h")
# The sensor family's addresses and register format: freestanding, shared by the program and the
# host (the virtual sensor, the decoder, the outputs).
set(register "i2c/lm75_register\\.h")
room("^platform/dos/" "the DOS platform layer includes only platform/" ALLOW "platform/.+")
room("^platform/host/" "the host platform layer includes platform/, app/ and sim/"
  ALLOW "platform/.+" "app/.+" "sim/.+")
room("^sim/[^/]+$"
  "the machine includes sim/ and its rooms chips/, bios/ and sensor/; not x86/, nor the \
program, the platform layers, trace/, readings/, outputs/, parport/, front/ or cli/"
  ALLOW "${core}" "sim/(chips|bios|sensor)/.+")
room("^sim/chips/"
  "a chip includes sim/ (not the machine) and sim/chips/; no other room, nothing above sim/"
  ALLOW "${core}" "sim/chips/.+" DENY "${machine}")
room("^sim/bios/"
  "a BIOS service includes sim/ (not the machine) and sim/bios/; no other room, nothing above \
sim/"
  ALLOW "${core}" "sim/bios/.+" DENY "${machine}")
room("^sim/sensor/"
  "the sensor includes sim/ (not the machine), sim/chips/ and sim/sensor/; nothing above sim/"
  ALLOW "${core}" "sim/(chips|sensor)/.+" "${register}" DENY "${machine}")
room("^sim/x86/" "the x86 runner includes sim/, sim/bios/ and sim/x86/; nothing above sim/"
  ALLOW "${core}" "sim/(bios|x86)/.+")
room("^sim/" "a room of the virtual PC includes sim/ alone" ALLOW "sim/.+")
room("^trace/" "a recorder includes trace/ and sim/" ALLOW "trace/.+" "sim/.+")
room("^readings/"
  "readings include readings/, sim/ (not the machine), sim/chips/ and the adapter's wiring \
(sim/sensor/adapter.h): a sink knows a Reading, not the machine"
  ALLOW "readings/.+" "${core}" "sim/chips/.+" "sim/sensor/adapter\\.h" "${register}"
  DENY "${machine}")
room("^outputs/"
  "an output includes outputs/, readings/ and sim/ (not the machine): a sink knows a Reading, \
not the machine"
  ALLOW "outputs/.+" "readings/.+" "${core}" "${register}" DENY "${machine}")
room("^parport/" "the real port includes parport/ and sim/" ALLOW "parport/.+" "sim/.+")
room("^front/" "the terminal includes front/, sim/ and readings/"
  ALLOW "front/.+" "sim/.+" "readings/.+" "${register}")

# Calls `rule(<file> <header>)` for every #include of <file>; <header> keeps its <> or "".
function(for_each_include file rule)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"])")
      cmake_language(CALL ${rule} ${file} "${CMAKE_MATCH_1}")
    else()
      # A macro names the header, and only the preprocessor knows which one it is.
      cmake_language(CALL ${rule} ${file} "${line}")
    endif()
  endforeach()
endfunction()

function(report file header why)
  file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
  message("${rel}: #include ${header}: ${why}")
  set_property(GLOBAL APPEND PROPERTY layer_violations "${rel}")
endfunction()

function(program_rule file header)
  if(header STREQUAL "<stdint.h>" OR header STREQUAL "\"platform/pc.h\"")
    return()
  endif()
  list(JOIN program_folders "|" folders)
  if(header MATCHES "^\"(${folders})/[^\"]+\"$" AND NOT header MATCHES "(^\"|/)\\.\\.?/")
    return()
  endif()
  report(${file} "${header}"
    "the program includes only <stdint.h>, \"platform/pc.h\" and its own headers (app/ i2c/ \
timing/ console/) by their path")
endfunction()

function(seam_rule file header)
  if(NOT header STREQUAL "<stdint.h>")
    report(${file} "${header}" "the seam includes nothing but <stdint.h>")
  endif()
endfunction()

# For the file's room, ${room}, set by the caller.
function(room_rule file header)
  set(why "${room_${room}_why}")
  if(NOT header MATCHES "^[<\"]([^>\"]*)[>\"]$")
    report(${file} "${header}" "a header named by a macro; ${why}")
    return()
  endif()
  set(path "${CMAKE_MATCH_1}")
  list(JOIN project_folders "|" folders)
  set(project FALSE)
  if(path MATCHES "^(${folders})/")
    set(project TRUE)
  endif()
  if(path MATCHES "(^|/)\\.\\.?/" OR (header MATCHES "^\"" AND NOT project))
    report(${file} "${header}" "a header by its path from the top of the tree; ${why}")
  elseif(project)
    set(allowed FALSE)
    foreach(allow IN LISTS room_${room}_allow)
      if(path MATCHES "^${allow}$")
        set(allowed TRUE)
      endif()
    endforeach()
    foreach(deny IN LISTS room_${room}_deny)
      if(path MATCHES "^${deny}$")
        set(allowed FALSE)
      endif()
    endforeach()
    if(NOT allowed)
      report(${file} "${header}" "${why}")
    endif()
  endif()
endfunction()

function(check_folder folder rule)
  set(patterns)
  foreach(pattern IN LISTS source_patterns)
    list(APPEND patterns ${SOURCE_DIR}/${folder}/${pattern})
  endforeach()
  file(GLOB_RECURSE files ${patterns})
  foreach(file IN LISTS files)
    for_each_include(${file} ${rule})
  endforeach()
endfunction()

foreach(folder IN LISTS program_folders)
  check_folder(${folder} program_rule)
endforeach()
if(EXISTS ${SOURCE_DIR}/platform/pc.h)
  for_each_include(${SOURCE_DIR}/platform/pc.h seam_rule)
endif()

# Every other file in the room its path names first.
set(patterns)
foreach(folder IN ITEMS platform sim trace readings outputs parport front)
  foreach(pattern IN LISTS source_patterns)
    list(APPEND patterns ${SOURCE_DIR}/${folder}/${pattern})
  endforeach()
endforeach()
file(GLOB_RECURSE files ${patterns})
foreach(file IN LISTS files)
  file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
  foreach(room IN LISTS rooms)
    if(rel MATCHES "${room_${room}_files}")
      for_each_include(${file} room_rule)
      break()
    endif()
  endforeach()
endforeach()

get_property(violations GLOBAL PROPERTY layer_violations)
list(LENGTH violations count)
if(count GREATER 0)
  message(FATAL_ERROR "${count} include(s) cross a layer")
endif()
