cmake_policy(VERSION 3.25)
# The spy in the chain library -> spy -> virtual reader (MODE=chain): a card
# session succeeds, and the spy's log holds every frame and every reply the
# read delivered, byte for byte as the virtual reader's own trace shows them,
# in a file readable by its owner only; with VEXA, `vexa trace` decodes the
# log into the same calls and `vexa trace --mask-keys` hides its keys.
# MODE=missing: with a transport that does not exist, every call gives the
# library's failed-write code and the log says why, once.
#   cmake -DMODE=chain|missing -DSESSION=<program> -DWORK=<dir> [-DVEXA=<tool>]
#         [-DEMULATOR=wine] -P check_chain.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(log ${WORK}/spy.log)
# Windows programs under wine see the host's files on drive Z:.
function(program_path path out)
  if(EMULATOR)
    string(REPLACE "/" "\\" path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
program_path(${log} log_for_program)

set(env VEXA_SPY_LOG=${log_for_program} VEXA_SIM_TRACE=1)
if(NOT EMULATOR)
  # The library asks for libtevra.so by name: the spy beside the program is
  # the one found, whatever the sanitizer does to the library's own search.
  get_filename_component(session_dir ${SESSION} DIRECTORY)
  list(APPEND env LD_LIBRARY_PATH=${session_dir})
endif()
set(arguments)
if(MODE STREQUAL "missing")
  program_path(${WORK}/nowhere/Tevra.dll missing)
  list(APPEND env VEXA_SPY_TRANSPORT=${missing})
  set(arguments --failed-write)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${EMULATOR} ${SESSION} ${arguments}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the session failed (${status}):\n${out}${err}")
endif()
file(STRINGS ${log} lines)

if(MODE STREQUAL "missing")
  list(FILTER lines INCLUDE REGEX " note pid=[0-9]+ from=spy text=cannot load ")
  list(LENGTH lines notes)
  if(NOT notes EQUAL 1 OR NOT err STREQUAL "")
    message(FATAL_ERROR "expected one note on the missing transport in the log, "
                        "nothing on stderr; log:\n${lines}\nstderr:\n${err}")
  endif()
  return()
endif()

if(NOT EMULATOR)
  execute_process(COMMAND stat -c %a ${log} OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT mode STREQUAL "600")
    message(FATAL_ERROR "the log is created with mode ${mode}, not 600")
  endif()
endif()

# What the virtual reader says it received and answered ...
set(traced)
string(REPLACE "\n" ";" err_lines "${err}")
foreach(line IN LISTS err_lines)
  if(line MATCHES "^vexa virtual reader: -> [^:]+: ([0-9A-F ]+)$")
    string(REPLACE " " "" frame "${CMAKE_MATCH_1}")
    list(APPEND traced "write ${frame}")
  elseif(line MATCHES "^vexa virtual reader: <- [^:]+: status [0-9A-F]+: ([0-9A-F ]+)$")
    string(REPLACE " " "" reply "${CMAKE_MATCH_1}")
    # The library reads 248 bytes, two hex digits each.
    string(SUBSTRING "${reply}" 0 496 reply)
    list(APPEND traced "read ${reply}")
  elseif(line MATCHES "^vexa virtual reader: <- [^:]+: no answer")
    list(APPEND traced "read ")
  endif()
endforeach()
# ... and what the spy logged, in the same order.
set(logged)
foreach(line IN LISTS lines)
  if(line MATCHES " write pid=[0-9]+ tid=[0-9]+ channel=0 length=([0-9]+) result=([0-9]+) ns=[0-9]+ cmd=([0-9A-F][0-9A-F]) frame=([0-9A-F]*)$")
    if(NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
      message(FATAL_ERROR "a write that did not take the whole frame: ${line}")
    endif()
    string(SUBSTRING "${CMAKE_MATCH_4}" 6 2 code)
    if(NOT code STREQUAL CMAKE_MATCH_3)
      message(FATAL_ERROR "cmd is not the frame's command code: ${line}")
    endif()
    list(APPEND logged "write ${CMAKE_MATCH_4}")
  elseif(line MATCHES " read pid=[0-9]+ tid=[0-9]+ channel=0 size=248 result=[0-9]+ ns=[0-9]+ cmd=[0-9A-F][0-9A-F] reply=([0-9A-F]*)$")
    list(APPEND logged "read ${CMAKE_MATCH_1}")
  elseif(NOT line MATCHES " start pid=[0-9]+ format=1 from=spy transport=.*Tevra\\.dll$|libtevra\\.so$")
    message(FATAL_ERROR "a line not in the log's format: ${line}")
  endif()
endforeach()
list(LENGTH traced exchanges)
if(exchanges LESS 10 OR NOT logged STREQUAL traced)
  string(REPLACE ";" "\n" logged "${logged}")
  string(REPLACE ";" "\n" traced "${traced}")
  message(FATAL_ERROR "the log differs from the virtual reader's trace\nlog:\n${logged}\n"
                      "trace:\n${traced}")
endif()
message(STATUS "${exchanges} calls logged as the virtual reader traced them")

# vexa trace: one exchange per write, in order, named by the command code.
if(NOT VEXA)
  return()
endif()
execute_process(COMMAND ${EMULATOR} ${VEXA} --json trace ${log_for_program}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vexa trace failed (${status}):\n${out}${err}")
endif()
string(JSON events LENGTH "${out}" events)
set(decoded)
math(EXPR last "${events} - 1")
foreach(i RANGE ${last})
  string(JSON event GET "${out}" events ${i} event)
  if(event STREQUAL "exchange")
    string(JSON name GET "${out}" events ${i} command name)
    string(JSON frame GET "${out}" events ${i} write frame)
    string(JSON reply GET "${out}" events ${i} read reply)
    list(APPEND decoded "write ${frame}" "read ${reply}")
    list(APPEND names ${name})
  endif()
endforeach()
if(NOT decoded STREQUAL logged OR NOT "MF_Read" IN_LIST names OR NOT "ISO15693_Inventory" IN_LIST names)
  message(FATAL_ERROR "vexa trace does not give the logged exchanges:\n${out}")
endif()
execute_process(COMMAND ${EMULATOR} ${VEXA} trace --mask-keys ${log_for_program}
                RESULT_VARIABLE status OUTPUT_VARIABLE masked ERROR_VARIABLE err)
file(READ ${log} original)
if(NOT status EQUAL 0 OR NOT original MATCHES "FFFFFFFFFFFF" OR masked MATCHES "FFFFFFFFFFFF"
   OR NOT masked MATCHES "cmd=20 frame=AA000A20[0-9A-F]+\\*\\*\\*\\*")
  message(FATAL_ERROR "vexa trace --mask-keys (${status}) left a key or hid nothing:\n${masked}${err}")
endif()
message(STATUS "vexa trace decodes the log; --mask-keys hides its keys")
