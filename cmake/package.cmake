# The Debian package that scripts/package builds with CPack's DEB generator: everything that
# `cmake --install` puts under /usr, and beside it what only a package owns: the options and
# logrotate files in /etc (configuration files that an upgrade keeps), the manual page
# compressed, the copyright and changelog, and maintainer scripts that enable, start, stop and
# purge the service as debhelper's do. dpkg-shlibdeps works out the dependencies from the
# libraries lm75 links.
#
# $LM75_DEB_RELEASE, read when cpack runs, is the Debian revision (1 by default): a rebuild of
# the same sources with a higher one is an upgrade.

set(LM75_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/service/debian)

# Only the package's install: EXCLUDE_FROM_ALL keeps it out of `cmake --install`, which leaves
# /etc alone.
install(FILES ${LM75_SERVICE_DIR}/lm75.default DESTINATION /etc/default RENAME lm75
  COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${LM75_SERVICE_DIR}/lm75.logrotate DESTINATION /etc/logrotate.d RENAME lm75
  COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${LM75_DEBIAN_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${LM75_DEBIAN_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME lm75 COMPONENT deb EXCLUDE_FROM_ALL)
# Runs after the rest is in place (the components are installed in the order of
# CPACK_INSTALL_CMAKE_PROJECTS): the manual page compressed, as Debian's are, and a changelog
# entry for the version being packaged, stamped with the last commit's time when there is one
# so that two builds of one tree are the same package.
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  execute_process(COMMAND gzip -9nf \"\${root}/${CMAKE_INSTALL_MANDIR}/man1/lm75.1\"
    COMMAND_ERROR_IS_FATAL ANY)
  set(release \"\$ENV{LM75_DEB_RELEASE}\")
  if(release STREQUAL \"\")
    set(release 1)
  endif()
  execute_process(COMMAND git -C \"${CMAKE_SOURCE_DIR}\" log -1 --format=%ct
    OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(stamp STREQUAL \"\")
    string(TIMESTAMP stamp \"%s\" UTC)
  endif()
  execute_process(COMMAND date -u -R -d \"@\${stamp}\" OUTPUT_VARIABLE date
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(doc \"\${root}/${CMAKE_INSTALL_DOCDIR}\")
  file(WRITE \"\${doc}/changelog.Debian\" \"lm75 (${PROJECT_VERSION}-\${release}) unstable; urgency=medium

  * Build ${PROJECT_VERSION}-\${release} of lm75.

 -- ${LM75_PACKAGE_MAINTAINER}  \${date}
\")
  execute_process(COMMAND gzip -9nf \"\${doc}/changelog.Debian\" COMMAND_ERROR_IS_FATAL ANY)
" COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lm75)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The project's own install, then the package's part, whose last step finds the first done.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};lm75;Unspecified;/"
  "${CMAKE_BINARY_DIR};lm75;deb;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${LM75_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "temperature monitor for an LM75 on the PC parallel port")
set(CPACK_PACKAGE_DESCRIPTION "lm75 reads an LM75 temperature sensor wired to a parallel port (through
ppdev), or runs the same program on a virtual PC, and serves the readings
to Prometheus over HTTP, to an MQTT broker with Home Assistant discovery,
and into a CSV log. It runs as a systemd service with a dynamic user. A
Grafana dashboard and Prometheus rules come with it, and so does the DOS
build of the program, LM75.COM.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts call deb-systemd-helper, which comes with debhelper's
# init-system-helpers (in every Debian system with systemd).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${LM75_DEBIAN_DIR}/conffiles ${LM75_DEBIAN_DIR}/postinst
  ${LM75_DEBIAN_DIR}/prerm ${LM75_DEBIAN_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Reads $LM75_DEB_RELEASE when cpack runs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_config.cmake)
include(CPack)
