# The tests of a libFuzzer target, alike for every target: its kept inputs
# (the seeds and, from regressions/, the inputs of faults found and fixed)
# once, then a bounded run that is the same on every machine: a fixed seed, a
# fixed number of inputs and a work corpus that starts empty. CI therefore
# repeats what it ran before and never fails on a new random finding; the
# longer runs that find new faults are made by hand (docs/testing.md).
#
#   vexa_fuzz_tests(TARGET NAME <test prefix> RUNS <inputs> INPUTS <dirs...>
#                   [OPTIONS <libFuzzer flags...>] [ENVIRONMENT <VAR=value...>])
set(VEXA_FUZZ_SEED 1 CACHE STRING "The seed of every bounded fuzzing run in the tests")

# The instrumentation of every fuzz target's code: AddressSanitizer and UBSan,
# stopping at the first report, and the fuzzer's coverage.
#   vexa_fuzzed_code(<library>)  code a fuzz target links (coverage only)
#   vexa_fuzz_target(<program>)  a fuzz target (with libFuzzer's main)
#   vexa_fuzzed_copy(<name> OF <library> [REPLACING <library> <copy>])
#                                <library> built again as fuzzed code: its
#                                sources, include directories and links, with
#                                <library> linked as its fuzzed <copy>
set(VEXA_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
function(vexa_fuzzed_code target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link ${VEXA_FUZZ_FLAGS})
endfunction()
function(vexa_fuzz_target target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${VEXA_FUZZ_FLAGS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer ${VEXA_FUZZ_FLAGS})
endfunction()
function(vexa_fuzzed_copy name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OF" "REPLACING")
  get_target_property(dir ${arg_OF} SOURCE_DIR)
  get_target_property(sources ${arg_OF} SOURCES)
  list(TRANSFORM sources PREPEND ${dir}/ REGEX "^[^/]")
  add_library(${name} STATIC ${sources})
  vexa_target_defaults(${name})
  vexa_fuzzed_code(${name})
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_FEATURES
                   INTERFACE_COMPILE_FEATURES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${arg_OF} ${property})
    if(value)
      if(arg_REPLACING)
        list(GET arg_REPLACING 0 library)
        list(GET arg_REPLACING 1 copy)
        list(TRANSFORM value REPLACE "^${library}$" ${copy})
      endif()
      set_property(TARGET ${name} PROPERTY ${property} ${value})
    endif()
  endforeach()
endfunction()
set(vexa_fuzz_run_script ${CMAKE_CURRENT_LIST_DIR}/fuzz-run.cmake)

function(vexa_fuzz_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;RUNS" "INPUTS;OPTIONS;ENVIRONMENT")
  set(inputs)
  foreach(dir IN LISTS arg_INPUTS)
    if(EXISTS ${dir})
      list(APPEND inputs ${dir})
    endif()
  endforeach()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/work-${arg_NAME})
  set(tests ${arg_NAME}-bounded)
  if(inputs)
    add_test(NAME ${arg_NAME}-regressions COMMAND ${target} -runs=0 ${arg_OPTIONS} ${inputs})
    list(APPEND tests ${arg_NAME}-regressions)
  endif()
  # New inputs go to ${work}/corpus, emptied before each run; a crash leaves
  # its input in ${work}/ as crash-<sha1>. -use_cmp=0: the values of traced
  # comparisons include heap addresses, which differ from run to run, and a
  # mutation built from them made a run take another path on another machine.
  add_test(NAME ${arg_NAME}-bounded
           COMMAND ${CMAKE_COMMAND} -DWORK=${work} -P ${vexa_fuzz_run_script} --
                   $<TARGET_FILE:${target}> -seed=${VEXA_FUZZ_SEED} -runs=${arg_RUNS} -timeout=10
                   -use_cmp=0 -print_final_stats=1 -artifact_prefix=${work}/ ${arg_OPTIONS} ${work}/corpus
                   ${inputs})
  set_tests_properties(${arg_NAME}-bounded PROPERTIES TIMEOUT 600)
  if(arg_ENVIRONMENT)
    set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
  set_tests_properties(${tests} PROPERTIES LABELS fuzz)
  # The fuzz preset builds vexa_fuzz by name; build this one with it.
  if(NOT target STREQUAL "vexa_fuzz")
    set_property(GLOBAL APPEND PROPERTY vexa_fuzz_companions ${target})
  endif()
endfunction()
