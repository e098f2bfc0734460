include(GoogleTest)

# flx_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [SANITIZE]
#              [TIMEOUT <seconds>])
#
# Builds one GoogleTest executable with the shared test main (a fresh platform prefix for every
# test process) and registers each of its tests with CTest. Labels: unit, integration, slow, gui.
# SANITIZE marks tests that also run in the sanitizer builds; the others are left out of those.
function(flx_add_test name)
  cmake_parse_arguments(ARG "SANITIZE" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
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
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
