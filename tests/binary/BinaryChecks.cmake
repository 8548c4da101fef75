# Checks of the 32-bit DLL that need no 32-bit machine. (That an application
# links against its import library, a prototype whose argument size differs
# from the export failing, is checked by the header test of tests/.)

add_test(NAME dll-tables
  COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:vexa> -DOBJDUMP=${CMAKE_OBJDUMP}
          -DEXPORTS=${PROJECT_SOURCE_DIR}/api/functions.def
          -P ${CMAKE_CURRENT_SOURCE_DIR}/binary/check_dll.cmake)

# The case tables on the DLL's own code, under x86 emulation.
include(${CMAKE_CURRENT_SOURCE_DIR}/emulator/EmulatedRun.cmake)
