# Builds the 32-bit pieces that the bridge's tests in the win64 build use
# (the virtual reader, the fault transport, and for tests/bench.py the
# program beside the 32-bit virtual reader) in the win32 build, configuring
# it first with its preset when it has never been.
#   cmake -DSOURCE_DIR=<source> -DBUILD_DIR=<build/win32> -DJOBS=<n> -P x86_side.cmake
if(NOT EXISTS ${BUILD_DIR}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset win32 -B ${BUILD_DIR}
                  WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot configure the win32 build in ${BUILD_DIR} (cmake --preset win32 -B ${BUILD_DIR})")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} -j ${JOBS} --target tevra_virtual
                        bridge_fault_transport reader_bench
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot build the 32-bit virtual reader, fault transport and reader_bench in ${BUILD_DIR}")
endif()
