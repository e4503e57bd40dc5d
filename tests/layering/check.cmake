# The layers point down only. The program (app/ i2c/ timing/ console/) is freestanding and knows
# nothing but the seam, so it includes <stdint.h>, platform/pc.h and its own headers, named by
# their path from the top of the tree; the seam itself needs only <stdint.h>; the virtual PC
# (sim/) sits below the seam and knows neither the program, the platform layers, the terminal
# front end nor the command.
#
#   cmake -DSOURCE_DIR=<top of the tree> -P check.cmake
# fails with one line per include that crosses a layer.

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<top of the tree> -P check.cmake")
endif()

set(program_folders app i2c timing console)
set(source_patterns *.h *.hpp *.cpp *.cc *.inc *.S)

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

function(sim_rule file header)
  if(header MATCHES "^[<\"](app|i2c|timing|console|platform|cli|front)/"
     OR header MATCHES "(^[<\"]|/)\\.\\./")
    report(${file} "${header}"
      "the virtual PC includes nothing of the program, the platform layers, front/ or cli/")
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
check_folder(sim sim_rule)

get_property(violations GLOBAL PROPERTY layer_violations)
list(LENGTH violations count)
if(count GREATER 0)
  message(FATAL_ERROR "${count} include(s) cross a layer")
endif()
