# The Debian package, its service under a real systemd, and the Prometheus and Grafana files
# that come with it.
set(PACKAGE_TESTS ${CMAKE_SOURCE_DIR}/tests/package)
set(PROMETHEUS_FILES ${CMAKE_SOURCE_DIR}/service/prometheus)
add_test(NAME prometheus_rules_check
  COMMAND promtool check rules ${PROMETHEUS_FILES}/lm75-rules.yml)
add_test(NAME prometheus_config_check
  COMMAND promtool check config ${PROMETHEUS_FILES}/prometheus.yml)
add_test(NAME prometheus_rules_test
  COMMAND promtool test rules ${PACKAGE_TESTS}/lm75-rules-test.yml)
if(TARGET lm75_http)
  add_test(NAME grafana_dashboard_queries_return_data
    COMMAND /usr/bin/python3 ${PACKAGE_TESTS}/dashboard_check.py $<TARGET_FILE:lm75>
            ${CMAKE_SOURCE_DIR})
  set_tests_properties(grafana_dashboard_queries_return_data PROPERTIES TIMEOUT 120)
endif()

# lintian on a package of this build (errors and warnings fail; scripts/package's own build
# adds Debian's hardening flags, which a test build lacks).
add_test(NAME package_lintian
  COMMAND bash -c "set -e; d=$(mktemp -d); trap 'rm -rf $d' EXIT
    cpack -G DEB -B $d >$d/log 2>&1 || { cat $d/log; exit 1; }
    lintian --fail-on error,warning $d/lm75_*.deb"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})

# Slow (about a minute, and the first run makes the Debian root: another minute or two):
# run in the default build only, where the fake port's library is built beside lm75.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" AND TARGET fake_ppdev)
  add_test(NAME package_service_under_systemd
    COMMAND bash ${PACKAGE_TESTS}/system_check.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_BINARY_DIR}/package-root)
  set_tests_properties(package_service_under_systemd PROPERTIES TIMEOUT 600 LABELS systemd
    SKIP_RETURN_CODE 77 RESOURCE_LOCK systemd_container)
endif()
