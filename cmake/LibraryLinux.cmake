# libvexa.so: exactly the exported names, and a RUNPATH of $ORIGIN, through
# which its dlopen("libtevra.so") finds a transport beside the library.
#
# libvexa.so.MAJOR.MINOR.PATCH with the SONAME libvexa.so.MAJOR: an
# application built against this major version keeps loading any later
# release of it, and a new major version installs beside the old one.
include(${CMAKE_CURRENT_LIST_DIR}/Version.cmake)
set_target_properties(${VEXA_LIBRARY_PARTS} PROPERTIES
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

function(vexa_library_binary_settings target)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME vexa VERSION ${VEXA_VERSION}
    SOVERSION ${VEXA_VERSION_MAJOR}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # RUNPATH exactly $ORIGIN in the build tree too: CMake's own build RUNPATH
  # would add an empty entry, which the loader reads as the working directory.
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN" LINK_DEPENDS ${VEXA_EXPORTS_MAP})
  target_link_options(${target} PRIVATE -Wl,--version-script=${VEXA_EXPORTS_MAP}
                      -Wl,--enable-new-dtags -Wl,--as-needed -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
endfunction()

vexa_library_binary_settings(vexa)
