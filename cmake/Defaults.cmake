# Compiler settings shared by every target of the project.
if(VEXA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Release builds carry debug information: the install strips it out of every
# program and library into the debug archive (cmake/DebugFiles.cmake). A
# build that makes no package (the main job's) can leave it out and compile
# a third faster.
option(VEXA_DEBUG_INFO "Release builds: debug information for the debug archive" ON)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND VEXA_DEBUG_INFO)
  add_compile_options(-g)
endif()

# The tests' own code in a Release build (the test programs, their fake
# transports, GoogleTest): built for a quick build, at -O1 and without debug
# information. What they test, the binaries that ship, keeps the build's
# flags; the sanitized and fuzzing builds keep theirs everywhere.
#   vexa_test_code()             every target this folder (and those below it) adds
#   vexa_test_code(<targets>...) these targets
set(VEXA_TEST_CODE_OPTIONS)
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(VEXA_TEST_CODE_OPTIONS -O1 -g0)
endif()
macro(vexa_test_code)
  if(${ARGC} EQUAL 0)
    add_compile_options(${VEXA_TEST_CODE_OPTIONS})
  else()
    foreach(vexa_test_target ${ARGN})
      target_compile_options(${vexa_test_target} PRIVATE ${VEXA_TEST_CODE_OPTIONS})
    endforeach()
  endif()
endmacro()

# Whether this build runs under a sanitizer (the native preset's, or one set
# through the flags, as the tsan preset does). A sanitized library needs the
# sanitizer's run-time in every application, and the run-time's dlopen
# interceptor makes libvexa.so's dlopen("libtevra.so") on its own behalf, so
# the library's RUNPATH is not searched.
if(VEXA_SANITIZE OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(VEXA_SANITIZED TRUE)
else()
  set(VEXA_SANITIZED FALSE)
endif()

# A sanitized build ships nothing: it links with lld where there is one, much
# faster than the GNU linker on its large programs with debug information.
if(VEXA_SANITIZED AND NOT CMAKE_CROSSCOMPILING)
  find_program(VEXA_LLD ld.lld)
  if(VEXA_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

function(vexa_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT target IN_LIST VEXA_LIBRARY_PARTS)
    # GCC 12 reports false positives inside libstdc++'s containers when it
    # optimises; the library itself uses none and keeps them.
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                           -Wno-stringop-overread)
  endif()
endfunction()

# A test that runs a program whose libvexa.so must find the transport in
# `directory` through the library's RUNPATH. A sanitized build names the
# directory in the test's LD_LIBRARY_PATH instead (see VEXA_SANITIZED).
function(vexa_test_transport_directory test directory)
  if(VEXA_SANITIZED AND NOT WIN32)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "LD_LIBRARY_PATH=${directory}")
  endif()
endfunction()
