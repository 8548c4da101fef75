# The one recipe for a transport library of ours: the virtual reader, the
# spy, the bridge and every test transport. Each is Tevra.dll / libtevra.so,
# stands where the reader's own transport stands, and exports the two calls
# of a reader transport, its own functions besides, and nothing else; the
# Windows builds carry the C++ run-time inside.
#
# vexa_transport_library(<target> SOURCES <file>...
#   [EXPORTS <name>[@<bytes>]...]  the transport's own functions besides the
#                                  two calls. @<bytes>: __stdcall (VEXA_CALL)
#                                  with that many bytes of arguments, which
#                                  32-bit Windows decorates the symbol with;
#                                  without it, the C calling convention.
#   [WITHOUT <call>...]            a transport left broken on purpose, without
#                                  hidWriteData or hidReadData
#   [LINK <library>...] [INCLUDES <dir>...] [DEFINITIONS <definition>...]
#   [OUTPUT_DIRECTORY <dir>]       where the library goes (default: the
#                                  folder's build directory)
#   [KEEP_LOADED]                  never unloaded once loaded (ELF: -z nodelete;
#                                  a Windows transport pins itself)
#   [TEST])                        test code (vexa_test_code)
#
# The list of exports is the only one: at configure time it becomes the
# module-definition file of the Windows builds (on 32-bit Windows each
# __stdcall name exported undecorated, from its decorated symbol) and the ELF
# version script, which keeps every other symbol local. The sources mark no
# function for export. The import library, which nothing links, goes to
# import/<target> in the folder's build directory.

# The two calls of a reader transport: (channel, length or size, buffer),
# 12 bytes of arguments.
set(VEXA_TRANSPORT_CALLS hidWriteData@12 hidReadData@12)

# vexa_write_exports(<out_dir> <base> <module> <name>[@<bytes>]...) writes the
# export file of the platform for these exports of the module <module>:
# <out_dir>/<base>.def on Windows, setting <base>_def in the caller's scope,
# else <out_dir>/<base>.map, setting <base>_map.
function(vexa_write_exports out_dir base module)
  set(def "LIBRARY \"${module}\"\nEXPORTS\n")
  set(map "{\n  global:\n")
  foreach(entry IN LISTS ARGN)
    if(NOT entry MATCHES "^([A-Za-z_][A-Za-z0-9_]*)(@([0-9]+))?$")
      message(FATAL_ERROR "${base}: '${entry}' is not an export (name or name@bytes)")
    endif()
    set(name ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 AND WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
      string(APPEND def "  ${name}=${name}@${CMAKE_MATCH_3}\n")
    else()
      string(APPEND def "  ${name}\n")
    endif()
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  if(WIN32)
    vexa_write_if_changed(${out_dir}/${base}.def "${def}")
    set(${base}_def ${out_dir}/${base}.def PARENT_SCOPE)
  else()
    vexa_write_if_changed(${out_dir}/${base}.map "${map}")
    set(${base}_map ${out_dir}/${base}.map PARENT_SCOPE)
  endif()
endfunction()

function(vexa_transport_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "KEEP_LOADED;TEST" "OUTPUT_DIRECTORY"
                        "SOURCES;EXPORTS;WITHOUT;LINK;INCLUDES;DEFINITIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "vexa_transport_library(${target}): SOURCES needed; "
                        "not understood: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(exports)
  foreach(call IN LISTS VEXA_TRANSPORT_CALLS)
    string(REGEX REPLACE "@.*" "" name ${call})
    if(NOT name IN_LIST arg_WITHOUT)
      list(APPEND exports ${call})
    endif()
  endforeach()
  list(APPEND exports ${arg_EXPORTS})

  add_library(${target} SHARED ${arg_SOURCES})
  vexa_target_defaults(${target})
  if(arg_TEST)
    vexa_test_code(${target})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${arg_INCLUDES})
  target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
                          RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()
  set_target_properties(${target} PROPERTIES
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/import/${target})

  vexa_write_exports(${CMAKE_CURRENT_BINARY_DIR}/exports ${target} Tevra.dll ${exports})
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME Tevra)
    target_sources(${target} PRIVATE ${${target}_def})
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  else()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME tevra LINK_DEPENDS ${${target}_map})
    target_link_options(${target} PRIVATE -Wl,--version-script=${${target}_map}
                        -Wl,--no-undefined)
    if(arg_KEEP_LOADED)
      target_link_options(${target} PRIVATE -Wl,-z,nodelete)
    endif()
  endif()
endfunction()
