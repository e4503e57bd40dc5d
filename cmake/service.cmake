# lm75 as a system service: the notification of readiness to systemd (through libsystemd when
# it is there) and what `cmake --install` puts in place for the service: the unit, an example
# of its options file, the logrotate rule and the list of kernel modules it needs.

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBSYSTEMD QUIET IMPORTED_TARGET libsystemd)
endif()
if(LIBSYSTEMD_FOUND)
  target_link_libraries(lm75_cli PUBLIC PkgConfig::LIBSYSTEMD)
  target_compile_definitions(lm75_cli PUBLIC LM75_HAVE_LIBSYSTEMD=1)
else()
  message(STATUS "libsystemd not found: lm75 tells no service manager when it is ready")
endif()

include(${CMAKE_SOURCE_DIR}/cmake/install_paths.cmake)

# The manual page of the build tree (`man build/man/lm75.1`) names the configured prefix.
lm75_paths_under(${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_SOURCE_DIR}/man/lm75.1.in ${CMAKE_BINARY_DIR}/man/lm75.1 @ONLY)

# lm75_install_configured(<source .in> <installed name> <destination under the prefix>): the
# file with its @LM75_…@ paths filled in from the prefix given at install time
# (`cmake --install build --prefix DIR`), not from the one the build was configured with.
function(lm75_install_configured source name destination)
  # Filled in beside its place (where the install may write, which the build tree, owned by
  # another user than the one who installs, need not be), then installed under its name.
  install(CODE "
    set(CMAKE_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(CMAKE_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/install_paths.cmake\")
    lm75_paths_under(\"\${CMAKE_INSTALL_PREFIX}\")
    set(filled \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/.${name}.filled\")
    configure_file(\"${source}\" \"\${filled}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE
         RENAME \"${name}\" FILES \"\${filled}\")
    file(REMOVE \"\${filled}\")
  ")
endfunction()

set(LM75_SERVICE_DIR ${CMAKE_SOURCE_DIR}/service)
lm75_install_configured(${CMAKE_SOURCE_DIR}/man/lm75.1.in lm75.1 ${CMAKE_INSTALL_MANDIR}/man1)
lm75_install_configured(${LM75_SERVICE_DIR}/lm75.service.in lm75.service lib/systemd/system)
# Examples for /etc, which an install under a prefix leaves alone; scripts/install puts them
# in place.
# (The package puts them in /etc itself, so they are a component of their own.)
install(FILES ${LM75_SERVICE_DIR}/lm75.default ${LM75_SERVICE_DIR}/lm75.logrotate
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lm75 COMPONENT examples)
install(FILES ${LM75_SERVICE_DIR}/lm75.modules DESTINATION lib/modules-load.d RENAME lm75.conf)
# For the Prometheus and Grafana beside it: the scrape job, the rules and the dashboard.
install(FILES ${LM75_SERVICE_DIR}/prometheus/prometheus.yml
  ${LM75_SERVICE_DIR}/prometheus/lm75-rules.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/lm75/prometheus)
install(FILES ${LM75_SERVICE_DIR}/grafana/lm75-dashboard.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lm75/grafana)

set(LM75_PACKAGE_MAINTAINER "lm75 maintainers <maintainers@users.noreply.c-seed-d1506a9d.example>"
  CACHE STRING "The Maintainer of the Debian package")
include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)
