# Strips every program and library the install just put in place, with its
# debug information kept apart: run at install time (install(SCRIPT), the last
# install step of cmake/Packaging.cmake), with
#   VEXA_OBJCOPY          the build's objcopy (ELF or PE, 32- and 64-bit)
#   VEXA_BINARY_PATTERN   a regex of the installed paths that are binaries
#   VEXA_DEBUG_ROOT       where the debug tree goes: each binary's
#                         <path>.debug, at the same relative path
# Each stripped binary names its .debug file with a .gnu_debuglink (file name
# and CRC), so a debugger that finds the .debug file beside the binary, as
# unpacking the debug archive over the package puts it, loads its symbols.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(REMOVE_RECURSE ${VEXA_DEBUG_ROOT})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
list(FILTER installed INCLUDE REGEX "${VEXA_BINARY_PATTERN}")

function(vexa_objcopy)
  execute_process(COMMAND ${VEXA_OBJCOPY} ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${VEXA_OBJCOPY} ${ARGN}: ${err}")
  endif()
endfunction()

foreach(path IN LISTS installed)
  set(binary ${root}/${path})
  if(IS_SYMLINK ${binary})
    continue()
  endif()
  # Scripts beside the programs (bin/vexa-env) are no binaries: ELF or PE only.
  file(READ ${binary} magic LIMIT 4 HEX)
  if(NOT magic MATCHES "^(7f454c46|4d5a)")
    continue()
  endif()
  set(debug ${VEXA_DEBUG_ROOT}/${path}.debug)
  get_filename_component(debug_dir ${debug} DIRECTORY)
  file(MAKE_DIRECTORY ${debug_dir})
  vexa_objcopy(--only-keep-debug ${binary} ${debug})
  vexa_objcopy(--strip-unneeded ${binary})
  # The link is made from the .debug file's directory, so that it holds the
  # bare file name, as debuggers look it up.
  get_filename_component(debug_name ${debug} NAME)
  execute_process(COMMAND ${VEXA_OBJCOPY} --add-gnu-debuglink=${debug_name} ${binary}
                  WORKING_DIRECTORY ${debug_dir} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "linking ${path} to ${debug_name}: ${err}")
  endif()
  message(STATUS "Stripped: ${path} (debug information in ${path}.debug)")
endforeach()
