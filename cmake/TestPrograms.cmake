# What the tests of every folder share: whether the unit tests are built,
# whether the build's programs run here, and the settings of a tool's test
# program.
#   VEXA_WITH_UNIT_TESTS  the unit, case and end-to-end tests are built, and
#                         GoogleTest with them (not in the release, fuzz and
#                         bench presets)
#   VEXA_TOOL_UNIT_TESTS  the tools' own unit tests (the vexa tool's, card-
#                         image's, the virtual reader's) are built as well;
#                         the win32 preset leaves them to the native and win64
#                         builds, which run the same code, and runs its tools
#                         end to end
#   VEXA_RUNS_PROGRAMS    the build's programs run on this machine: natively,
#                         or under the emulator the toolchain names (wine); a
#                         build whose programs cannot run builds its tests
#                         and registers none
#   vexa_tool_test(<program> [LINK <library>...] [OWN_MAIN] [NAME <test>]
#                  [WORKING_DIRECTORY <dir>])
#                         makes <program>, an executable added with its
#                         sources, a GoogleTest program of the tests' settings
#                         (vexa_test_code; on Windows with its C++ run-time
#                         inside, so that it runs under wine with the system's
#                         DLLs only), linked with GoogleTest's main unless it
#                         has its OWN_MAIN, and registers it as the test
#                         <test> (default: the program's name) where it runs.
if(VEXA_BUILD_TESTS AND VEXA_UNIT_TESTS)
  set(VEXA_WITH_UNIT_TESTS TRUE)
else()
  set(VEXA_WITH_UNIT_TESTS FALSE)
endif()
option(VEXA_TOOL_UNIT_TESTS "Build the tools' own unit tests (with the unit tests)" ON)
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  set(VEXA_RUNS_PROGRAMS TRUE)
else()
  set(VEXA_RUNS_PROGRAMS FALSE)
endif()

# The link options of a Windows program that carries its C++ run-time.
if(WIN32)
  set(VEXA_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)
else()
  set(VEXA_STATIC_RUNTIME)
endif()

function(vexa_tool_test program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_MAIN" "NAME;WORKING_DIRECTORY" "LINK")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vexa_tool_test(${program}): not understood: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  vexa_target_defaults(${program})
  vexa_test_code(${program})
  target_link_options(${program} PRIVATE ${VEXA_STATIC_RUNTIME})
  if(arg_OWN_MAIN)
    target_link_libraries(${program} PRIVATE ${arg_LINK} gtest)
  else()
    target_link_libraries(${program} PRIVATE ${arg_LINK} gtest_main)
  endif()
  if(NOT arg_NAME)
    set(arg_NAME ${program})
  endif()
  if(NOT VEXA_RUNS_PROGRAMS)
    return()
  endif()
  if(arg_WORKING_DIRECTORY)
    add_test(NAME ${arg_NAME} COMMAND ${program} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  else()
    add_test(NAME ${arg_NAME} COMMAND ${program})
  endif()
endfunction()
