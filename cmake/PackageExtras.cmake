# Run by cpack after it made the package (CPACK_POST_BUILD_SCRIPTS): the
# debug archive from the .debug files that the install collected
# (cmake/DebugFiles.cmake), the build's Python wheel copied beside them, and
# SHA256SUMS over all of them, in the format `sha256sum -c` reads.
#   CPACK_VEXA_DEBUG_ROOT      the debug tree, named as the package's top
#                              directory, so that both unpack into one tree
#   CPACK_VEXA_DEBUG_FORMAT    zip or gnutar (then gzip)
#   CPACK_VEXA_DEBUG_FILE      the debug archive's file name
#   CPACK_VEXA_WHEEL_DIR       where the wheel lies (none in a sanitised build)
get_filename_component(debug_parent ${CPACK_VEXA_DEBUG_ROOT} DIRECTORY)
get_filename_component(debug_top ${CPACK_VEXA_DEBUG_ROOT} NAME)
set(debug_archive ${CPACK_PACKAGE_DIRECTORY}/${CPACK_VEXA_DEBUG_FILE})
file(REMOVE ${debug_archive})
if(CPACK_VEXA_DEBUG_FORMAT STREQUAL "zip")
  set(tar_options cf ${debug_archive} --format=zip)
else()
  set(tar_options czf ${debug_archive} --format=gnutar)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${tar_options} ${debug_top}
                WORKING_DIRECTORY ${debug_parent} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "making ${CPACK_VEXA_DEBUG_FILE}: ${err}")
endif()

set(wheels "")
if(CPACK_VEXA_WHEEL_DIR)
  file(GLOB old_wheels ${CPACK_PACKAGE_DIRECTORY}/*.whl)
  if(old_wheels)
    file(REMOVE ${old_wheels})
  endif()
  file(GLOB built_wheels ${CPACK_VEXA_WHEEL_DIR}/*.whl)
  foreach(wheel IN LISTS built_wheels)
    get_filename_component(name ${wheel} NAME)
    file(COPY_FILE ${wheel} ${CPACK_PACKAGE_DIRECTORY}/${name})
    list(APPEND wheels ${CPACK_PACKAGE_DIRECTORY}/${name})
  endforeach()
endif()

set(sums "")
foreach(archive IN LISTS CPACK_PACKAGE_FILES debug_archive wheels)
  file(SHA256 ${archive} hash)
  get_filename_component(name ${archive} NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS.tmp "${sums}")
file(RENAME ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS.tmp ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS)
message(STATUS "vexa: ${CPACK_VEXA_DEBUG_FILE}, the wheel and SHA256SUMS made in ${CPACK_PACKAGE_DIRECTORY}")
