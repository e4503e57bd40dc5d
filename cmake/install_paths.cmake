# lm75_paths_under(<prefix>): the paths that the installed files name, for a tree installed
# under <prefix>: LM75_PREFIX, LM75_BINDIR, LM75_DATADIR (the DOS program's folder) and
# LM75_UNITDIR, and each as LM75_MAN_… for the manual page, which may break a long path after
# any slash. Used when the build is configured and again at install time, when the prefix may
# be another.
macro(lm75_paths_under prefix)
  foreach(dir BINDIR DATADIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(LM75_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
      set(LM75_${dir} "${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  string(APPEND LM75_DATADIR /lm75)
  set(LM75_PREFIX "${prefix}")
  set(LM75_UNITDIR "${prefix}/lib/systemd/system")
  foreach(name PREFIX BINDIR DATADIR UNITDIR)
    string(REPLACE "/" "/\\:" LM75_MAN_${name} "${LM75_${name}}")
  endforeach()
endmacro()
