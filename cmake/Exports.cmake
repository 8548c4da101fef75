# Generates the export table of each build from api/functions.def.
#
# vexa_generate_exports(<catalogue> <out-dir>) sets in the caller's scope:
#   VEXA_EXPORTS_DEF      module-definition file (Windows builds)
#   VEXA_EXPORTS_IMPLIB   32-bit only: the same with stdcall-decorated names, from
#                         which dlltool --kill-at makes the import library
#   VEXA_EXPORTS_MAP      version script (ELF builds)
#   VEXA_EXPORTS_LIST     plain "ordinal name argument-bytes" lines, for scripts
include(${CMAKE_CURRENT_LIST_DIR}/Catalogue.cmake)

# vexa_write_if_changed(<file> <content>): writes the file at configure time,
# touching it only when its content changes (no relink after every configure).
function(vexa_write_if_changed file content)
  file(WRITE ${file}.tmp "${content}")
  configure_file(${file}.tmp ${file} COPYONLY)
endfunction()

function(vexa_generate_exports catalogue out_dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${catalogue})
  vexa_read_catalogue(${catalogue})
  set(def "LIBRARY \"vexa.dll\"\nEXPORTS\n")
  set(implib "${def}")
  set(map "{\n  global:\n")
  set(list "# Generated from api/functions.def: ordinal name argument-bytes\n")
  foreach(name IN LISTS vexa_catalogue_names)
    set(ordinal ${vexa_catalogue_ordinal_${name}})
    set(bytes ${vexa_catalogue_bytes_${name}})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND WIN32)
      string(APPEND def "  ${name}=${name}@${bytes} @${ordinal}\n")
      string(APPEND implib "  ${name}@${bytes} @${ordinal}\n")
    else()
      string(APPEND def "  ${name} @${ordinal}\n")
    endif()
    string(APPEND map "    ${name};\n")
    string(APPEND list "${ordinal} ${name} ${bytes}\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  foreach(kind def implib map list)
    vexa_write_if_changed(${out_dir}/vexa_exports.${kind} "${${kind}}")
  endforeach()
  set(VEXA_EXPORTS_DEF ${out_dir}/vexa_exports.def PARENT_SCOPE)
  set(VEXA_EXPORTS_IMPLIB ${out_dir}/vexa_exports.implib PARENT_SCOPE)
  set(VEXA_EXPORTS_MAP ${out_dir}/vexa_exports.map PARENT_SCOPE)
  set(VEXA_EXPORTS_LIST ${out_dir}/vexa_exports.list PARENT_SCOPE)
endfunction()
