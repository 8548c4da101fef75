# The library's parts, compiled alike:
#   vexa_core         the platform-free part: the command functions, the frame
#                     operations and GetRecData
#   vexa_lock         the platform's command lock (threads of one process)
#   vexa_reader_lock  the platform's reader lock (exchanges of different
#                     processes)
#   vexa_platform     the platform's transport loader and, on Windows, the
#                     entry routine and the run-time-free memory functions
#   vexa              the shared library made of all four
# The fuzz target links vexa_core and both locks with a transport of its
# own; the shared-device test links a library without the reader lock
# (vexa_add_library_binary). The folders add their sources (link/, api/,
# commands/*/); the platform's own settings follow in LibraryLinux.cmake or
# LibraryWindows.cmake, as vexa_library_binary_settings().
set(VEXA_LIBRARY_PARTS vexa_core vexa_lock vexa_reader_lock vexa_platform vexa)
add_library(vexa_core OBJECT)
add_library(vexa_lock OBJECT)
add_library(vexa_reader_lock OBJECT)
add_library(vexa_platform OBJECT)
add_library(vexa SHARED)

# The compile settings of every part of the library (and of a test's stand-in
# for one).
function(vexa_library_part part)
  vexa_target_defaults(${part})
  target_include_directories(${part} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                             PRIVATE ${PROJECT_SOURCE_DIR}/link)
  target_compile_definitions(${part} PRIVATE VEXA_BUILDING_LIBRARY)
  target_compile_options(${part} PRIVATE -fno-exceptions -fno-rtti)
  # The objects go into a shared library.
  set_target_properties(${part} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
foreach(part IN LISTS VEXA_LIBRARY_PARTS)
  vexa_library_part(${part})
endforeach()
target_link_libraries(vexa PRIVATE vexa_core vexa_lock vexa_reader_lock vexa_platform)

# vexa_add_library_binary(<target> <object libraries>...): another binary of
# the library made of these parts, with the platform's settings (exports,
# RUNPATH or entry point) and file name, for tests; it is made in a
# directory named after the target.
function(vexa_add_library_binary target)
  add_library(${target} SHARED)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target})
  vexa_library_part(${target})
  target_link_libraries(${target} PRIVATE ${ARGN})
  vexa_library_binary_settings(${target})
endfunction()
