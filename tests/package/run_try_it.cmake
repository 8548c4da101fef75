# "Try it without a reader" (README.md), as a new user does it: from the
# unpacked archive, with nothing copied, no field file and no variable set,
# `vexa --sim scan` scans the packaged virtual reader's default field.
#   cmake -DROOT=... -DPLATFORM=... -DEMULATOR=... -P run_try_it.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
unset(ENV{VEXA_SIM_FIELD})
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{WINEPATH})
if(PLATFORM STREQUAL "linux")
  set(cli ${ROOT}/bin/vexa)
else()
  set(cli ${ROOT}/bin/vexa.exe)
endif()
execute_process(COMMAND ${EMULATOR} ${cli} --sim scan WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  package_fail("vexa --sim scan against the packaged virtual reader failed (${rc}):\n${out}${err}")
elseif(NOT out MATCHES "[0-9A-F][0-9A-F] [0-9A-F][0-9A-F] [0-9A-F][0-9A-F] [0-9A-F][0-9A-F]")
  package_fail("vexa --sim scan found no card in the default field:\n${out}")
endif()
package_finish("vexa --sim scan against the packaged virtual reader")
