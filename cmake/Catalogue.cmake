# Reads the export catalogue, api/functions.def, in configure and script mode.
#
# vexa_read_catalogue(<file>) sets in the caller's scope:
#   vexa_catalogue_names            the exported names, in ordinal order
#   vexa_catalogue_ordinal_<name>   the export ordinal
#   vexa_catalogue_bytes_<name>     the 32-bit stdcall argument bytes
# The other columns, and api/exchanges.def and api/results.def, are read by
# api/catalogue.py, which writes their C++ view, api/catalogue_rows.h.
function(vexa_read_catalogue file)
  file(STRINGS ${file} rows REGEX "^VEXA_FUNCTION\\(")
  set(names "")
  set(previous 0)
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^VEXA_FUNCTION\\(([0-9]+), ([A-Za-z_0-9]+), ([0-9]+), " ok "${row}")
    if(NOT ok)
      message(FATAL_ERROR "${file}: malformed row '${row}'")
    endif()
    math(EXPR expected "${previous} + 1")
    if(NOT CMAKE_MATCH_1 EQUAL expected)
      message(FATAL_ERROR "${file}: ordinal ${CMAKE_MATCH_1} where ${expected} belongs")
    endif()
    set(previous ${CMAKE_MATCH_1})
    list(APPEND names ${CMAKE_MATCH_2})
    set(vexa_catalogue_ordinal_${CMAKE_MATCH_2} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(vexa_catalogue_bytes_${CMAKE_MATCH_2} ${CMAKE_MATCH_3} PARENT_SCOPE)
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${file}: no rows")
  endif()
  set(vexa_catalogue_names ${names} PARENT_SCOPE)
endfunction()
