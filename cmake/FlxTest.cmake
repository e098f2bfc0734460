include(GoogleTest)

# flx_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [SANITIZE]
#              [TIMEOUT <seconds>] [TSAN_SUPPRESSIONS <file>])
#
# Builds one GoogleTest executable with the shared test main (a fresh platform prefix for every
# test process) and registers each of its tests with CTest. Labels: unit, integration, slow, gui.
# SANITIZE marks tests that also run in the sanitizer builds; the others are left out of those.
# TSAN_SUPPRESSIONS names a ThreadSanitizer suppressions file that the ThreadSanitizer build adds
# to the tests' TSAN_OPTIONS (after any options the environment sets); only for reports from
# libraries that are not instrumented, never for the project's own code.
function(flx_add_test name)
  cmake_parse_arguments(ARG "SANITIZE" "TIMEOUT;TSAN_SUPPRESSIONS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(FLX_SANITIZE STREQUAL "fuzz" OR (NOT FLX_SANITIZE STREQUAL "" AND NOT ARG_SANITIZE))
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE platform_testing ${ARG_LIBS} GTest::gtest Threads::Threads)
  set(environment)
  if(ARG_TSAN_SUPPRESSIONS AND FLX_SANITIZE STREQUAL "thread")
    set(environment ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_append::suppressions=${ARG_TSAN_SUPPRESSIONS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${environment})
endfunction()
