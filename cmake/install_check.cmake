# What `cmake --install` puts into a prefix: the command, the DOS program, the manual page and
# the service's files; that the page renders without a warning and names every option the
# command knows; and that the installed files name this prefix, not the configured one.
#
#   cmake -DBUILD_DIR=<build tree> -DPREFIX=<scratch prefix> -DVERSION=<x.y.z>
#         -P install_check.cmake

set(failures)
macro(fail text)
  list(APPEND failures "${text}")
endmacro()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${out}")
endif()

set(lm75 ${PREFIX}/bin/lm75)
set(com ${PREFIX}/share/lm75/LM75.COM)
set(page ${PREFIX}/share/man/man1/lm75.1)
set(unit ${PREFIX}/lib/systemd/system/lm75.service)
set(service_files ${unit} ${PREFIX}/share/lm75/lm75.default ${PREFIX}/share/lm75/lm75.logrotate
    ${PREFIX}/lib/modules-load.d/lm75.conf)
foreach(file ${lm75} ${com} ${page} ${service_files})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(SHA256 ${com} installed_com)
file(SHA256 ${BUILD_DIR}/LM75.COM built_com)
if(NOT installed_com STREQUAL built_com)
  fail("${com} is not the LM75.COM of the build")
endif()

execute_process(COMMAND ${lm75} --help
  RESULT_VARIABLE result OUTPUT_VARIABLE help ERROR_VARIABLE help_error)
if(NOT result EQUAL 0)
  fail("the installed lm75 --help exits with ${result}: ${help_error}")
endif()

# The version option came later than the install; once --help lists it, it prints the project's.
if(help MATCHES "--version")
  execute_process(COMMAND ${lm75} --version OUTPUT_VARIABLE version ERROR_VARIABLE version)
  if(NOT version STREQUAL "lm75 ${VERSION}\n")
    fail("lm75 --version prints '${version}', not 'lm75 ${VERSION}'")
  endif()
endif()

foreach(file ${page} ${service_files})
  file(READ ${file} source)
  if(source MATCHES "@[A-Z_]+@")
    fail("${file} keeps a placeholder: ${CMAKE_MATCH_0}")
  endif()
endforeach()
file(READ ${page} source)
# Less the places where the page may break a path.
string(REPLACE "\\:" "" source "${source}")
if(NOT source MATCHES "${PREFIX}/share/lm75/LM75.COM")
  fail("the page does not name the installed ${PREFIX}/share/lm75/LM75.COM")
endif()
file(STRINGS ${unit} exec_start REGEX "^ExecStart=")
if(NOT exec_start MATCHES "^ExecStart=${PREFIX}/bin/lm75 ")
  fail("the unit does not start the installed ${lm75}: ${exec_start}")
endif()

# man-db's --warnings=w hands groff -ww, every warning it has.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAN_KEEP_FORMATTING --unset=MANOPT
                        MANWIDTH=80 LC_ALL=C.UTF-8 man -l --warnings=w ${page}
  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  fail("man -l ${page} (exit ${result}):\n${warnings}")
endif()

foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" SIGNALS ENVIRONMENT FILES EXAMPLES)
  if(NOT text MATCHES "\n${section}\n")
    fail("the rendered page has no section ${section}")
  endif()
endforeach()

# An option that --help lists and the page leaves out is one the page forgot.
string(REGEX MATCHALL "--[a-z0-9][-a-z0-9]*" options "${help}")
list(REMOVE_DUPLICATES options)
foreach(option IN LISTS options)
  if(NOT text MATCHES "(^|[^-a-z0-9])${option}([^-a-z0-9]|$)")
    fail("the page does not describe ${option}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
