# "Try it without a reader" (README.md), as a new user does it: from the
# unpacked archive, with nothing copied and no field file, the tool scans the
# virtual reader's default field once the virtual reader's directory is on
# the search path (LD_LIBRARY_PATH; PATH, which wine takes from WINEPATH).
#   cmake -DROOT=... -DPLATFORM=... -DLIBDIR=lib -DEMULATOR=... -P run_try_it.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
unset(ENV{VEXA_SIM_FIELD})
if(PLATFORM STREQUAL "linux")
  set(ENV{LD_LIBRARY_PATH} ${ROOT}/${LIBDIR}/vexa/virtual-reader)
  set(cli ${ROOT}/bin/vexa)
else()
  string(REPLACE "/" "\\" virtual_reader "Z:${ROOT}/bin/virtual-reader")
  set(ENV{WINEPATH} "${virtual_reader}")
  set(cli ${ROOT}/bin/vexa.exe)
endif()
execute_process(COMMAND ${EMULATOR} ${cli} scan WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  package_fail("vexa scan against the packaged virtual reader failed (${rc}):\n${out}${err}")
elseif(NOT out MATCHES "[0-9A-F][0-9A-F][0-9A-F][0-9A-F]")
  package_fail("vexa scan found no card in the default field:\n${out}")
endif()
package_finish("vexa scan against the packaged virtual reader")
