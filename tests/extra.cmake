# Small DOS helper programs for the DOSBox cross-check, assembled straight to .COM images.
set(DOSBOX_TOOLS setlpt typekey mode1 scrdump)
set(DOSBOX_TOOL_IMAGES)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/dosbox-tools)
foreach(tool ${DOSBOX_TOOLS})
  string(TOUPPER ${tool} name)
  set(src ${CMAKE_SOURCE_DIR}/tests/dosbox/${tool}.S)
  set(obj ${CMAKE_BINARY_DIR}/dosbox-tools/${tool}.o)
  set(com ${CMAKE_BINARY_DIR}/dosbox-tools/${name}.COM)
  add_custom_command(OUTPUT ${com}
    COMMAND as --32 -o ${obj} ${src}
    COMMAND ld -m elf_i386 -Ttext=0x100 --oformat=binary -e _start -o ${com} ${obj}
    DEPENDS ${src}
    COMMENT "DOS helper ${name}.COM")
  list(APPEND DOSBOX_TOOL_IMAGES ${com})
endforeach()
add_custom_target(dosbox_tools ALL DEPENDS ${DOSBOX_TOOL_IMAGES})
lm75_tests_need(dosbox_tools FILES ${DOSBOX_TOOL_IMAGES})

# One test of each kind that makes temporary files (a terminfo directory, the fake device's,
# .COM files, a tmux socket, the command tests' directory).
add_test(NAME temp_files_cleaned_up
  COMMAND ${CMAKE_COMMAND} -DTESTS=$<TARGET_FILE:lm75_tests>
          -DWORK_DIR=${CMAKE_BINARY_DIR}/temp-files-check
          "-DFILTER=TerminalTest.UsableTellsWhichTerminalTypesCanShowTheScreenAndTouchesNothing:ParportRunEnds.*Hangs*:*LoadCom*:StopInTmux.ASignalAtThePortPrompt*:CommandLog.ARestartContinuesTheLog"
          -P ${CMAKE_SOURCE_DIR}/tests/temp_files_check.cmake)
