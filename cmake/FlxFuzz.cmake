# flx_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [CORPUS <dir>])
#
# A libFuzzer target: the sources define LLVMFuzzerTestOneInput. In the fuzz build
# (FLX_SANITIZE=fuzz, Clang) it links with libFuzzer and scripts/fuzz runs it for a bounded time
# from its seed corpus. In every other build it links with a small driver that feeds it each file
# of the seed corpus once, registered with CTest, so the seeds (and any finding added to them)
# stay regression tests; the address build runs them under the sanitizers.
function(flx_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(FLX_SANITIZE STREQUAL "thread")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE platform ${ARG_LIBS})
  if(FLX_SANITIZE STREQUAL "fuzz")
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY FLX_FUZZERS "${name}|$<TARGET_FILE:${name}>|${ARG_CORPUS}")
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Platform/testing/fuzz_replay_main.cpp)
    if(ARG_CORPUS)
      add_test(NAME ${name}.corpus COMMAND ${name} ${ARG_CORPUS})
      set_tests_properties(${name}.corpus PROPERTIES LABELS unit TIMEOUT 300)
    endif()
  endif()
endfunction()

# Writes <build>/fuzzers.txt: one line "name|executable|corpus" per fuzz target.
function(flx_write_fuzzer_list)
  get_property(fuzzers GLOBAL PROPERTY FLX_FUZZERS)
  string(REPLACE ";" "\n" lines "${fuzzers}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${lines}\n")
endfunction()
