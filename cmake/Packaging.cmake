# The download: one archive per build, holding what cmake/Install.cmake
# installs. `cpack --preset <preset>` (or the `package` target) makes
#   win32    vexa-X.Y.Z-win32.zip           the 32-bit DLL and its tools
#   win64    vexa-X.Y.Z-win64.zip           the 64-bit DLL and its tools
#   release  vexa-X.Y.Z-linux-<arch>.tar.gz libvexa.so, built without sanitisers
# each with its programs and libraries stripped, and beside it
#   vexa-X.Y.Z-<system>-debug.zip|.tar.gz   their debug information: one
#            <file>.debug per binary, at the binary's path under the same
#            top directory, named by the binary's .gnu_debuglink
#   vexa-X.Y.Z-py3-none-<tag>.whl           the build's Python wheel (also in the
#                                           archive), for pip install
#   SHA256SUMS                              the SHA-256 sums of all of them
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(vexa_package_system win32)
  else()
    set(vexa_package_system win64)
  endif()
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" vexa_package_system)
endif()

set(CPACK_PACKAGE_NAME vexa)
set(CPACK_PACKAGE_VENDOR "The vexa developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Driver library for the 13.56 MHz contactless card reader")
set(CPACK_PACKAGE_VERSION ${VEXA_VERSION})
set(VEXA_PACKAGE_FILE_NAME vexa-${VEXA_VERSION}-${vexa_package_system})
set(CPACK_PACKAGE_FILE_NAME ${VEXA_PACKAGE_FILE_NAME})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# Every file of the archive lies under vexa-X.Y.Z-<system>/.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")

# ---- the debug information: split off at install, archived after cpack ----
if(WIN32)
  set(vexa_binary_pattern "^bin/.*\\.(dll|exe)$")
  set(vexa_debug_format zip)
  set(vexa_debug_extension zip)
else()
  set(vexa_binary_pattern
      "^(${CMAKE_INSTALL_BINDIR}/[^/]+|${CMAKE_INSTALL_LIBDIR}/libvexa\\.so\\.[0-9.]+|${CMAKE_INSTALL_LIBDIR}/vexa/.*\\.so)$")
  set(vexa_debug_format gnutar)
  set(vexa_debug_extension tar.gz)
endif()
set(vexa_debug_root ${PROJECT_BINARY_DIR}/debug-files/${VEXA_PACKAGE_FILE_NAME})
install(CODE "set(VEXA_OBJCOPY \"${CMAKE_OBJCOPY}\")
  set(VEXA_BINARY_PATTERN \"${vexa_binary_pattern}\")
  set(VEXA_DEBUG_ROOT \"${vexa_debug_root}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/DebugFiles.cmake)
set(CPACK_VEXA_DEBUG_ROOT ${vexa_debug_root})
set(CPACK_VEXA_DEBUG_FORMAT ${vexa_debug_format})
set(CPACK_VEXA_DEBUG_FILE ${VEXA_PACKAGE_FILE_NAME}-debug.${vexa_debug_extension})
get_property(CPACK_VEXA_WHEEL_DIR GLOBAL PROPERTY vexa_python_wheel_dir)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageExtras.cmake)
include(CPack)
