# How ctest orders the tests and which ones the Release pass of scripts/test leaves out: rules
# that match a test's name (a regular expression) and give it properties. Both kinds of tests
# take them: those of add_test() here at configure time, and those that gtest_discover_tests
# finds in lm75_tests at ctest time (tests/schedule_apply.cmake).
#
#   COST <seconds>   about how long the test takes. ctest starts the costliest first, so that
#                    a long test does not start last and hold up the end of a parallel run (a
#                    new clone has no timings of its own for ctest to go by).
#   LABELS outside   the test drives a real outside program: the MQTT broker, Prometheus, the
#                    browser, tmux, DOSBox, systemd's tools, logrotate.
#   LABELS tree      the test checks the source tree, the set-up script or a configure of its
#                    own: the same in every build type.
#
# A new slow test gets a rule with its COST; a new test of a real server or of tmux, the label
# outside. A test may match several rules: each adds its labels, the last COST holds. The
# labels replace any the test had.
set(LM75_TEST_RULES
  # Real servers and programs.
  "^Mqtt(Broker|Login|Tls|NoBroker|Publisher)\\."  "LABELS outside COST 4"
  "^(StopInTmux|ChartInTmux)\\."                    "LABELS outside COST 2"
  "^DosBox\\."                                      "LABELS outside COST 2"
  "^serve_(prometheus|page|load)$"                  "LABELS outside COST 8"
  "^service_"                                       "LABELS outside COST 2"
  # Checks of the tree and of configuring.
  "^(layering|layering_check_cases|setup|configure_without_.*)$" "LABELS tree COST 1.5"
  # The longest, in the order they should start.
  "^MqttBroker\\.ABrokerAwayForTenSeconds"          "COST 17"
  "^serve_load$"                                    "COST 13"
  "^MqttTls\\."                                     "COST 8"
  "^serve_(prometheus|page)$"                       "COST 7"
  "^MqttBroker\\.PublishesDiscovery"                "COST 6"
  "OnceWithAProgramThatNeverEnds"                   "COST 3.5"
  "^X86Runner\\.RandomProgramsEndByThemselves$"     "COST 3.5"
  "^(CommandLog|Served)\\."                         "COST 2.5"
  "^Lm75Com/BothBuilds\\."                          "COST 2.5")

# Gives each of the named tests the properties of the rules its name matches.
function(lm75_apply_test_rules)
  foreach(test IN LISTS ARGN)
    set(labels)
    set(cost)
    set(rules ${LM75_TEST_RULES})
    while(rules)
      list(POP_FRONT rules pattern properties)
      if(NOT test MATCHES "${pattern}")
        continue()
      endif()
      separate_arguments(properties UNIX_COMMAND "${properties}")
      while(properties)
        list(POP_FRONT properties name value)
        if(name STREQUAL "LABELS")
          list(APPEND labels ${value})
        else()
          set(cost ${value})
        endif()
      endwhile()
    endwhile()
    # set_tests_properties, the one way to set them that ctest's own reading of the tests has.
    if(labels)
      set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
    endif()
    if(cost)
      set_tests_properties("${test}" PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()
