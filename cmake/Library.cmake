# The library's parts, compiled alike:
#   vexa_core  the platform-free part: the command functions, the frame
#              operations and GetRecData
#   vexa_lock  the platform's command lock
#   vexa       the shared library: the core, the lock, the platform's
#              transport loader and (Windows) the entry routine
# The fuzz target links vexa_core and vexa_lock with a transport of its own.
# The folders add their sources (link/, api/, commands/*/); the platform's
# own settings follow in LibraryLinux.cmake or LibraryWindows.cmake.
set(VEXA_LIBRARY_PARTS vexa_core vexa_lock vexa)
add_library(vexa_core OBJECT)
add_library(vexa_lock OBJECT)
add_library(vexa SHARED)
foreach(part IN LISTS VEXA_LIBRARY_PARTS)
  vexa_target_defaults(${part})
  target_include_directories(${part} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                             PRIVATE ${PROJECT_SOURCE_DIR}/link)
  target_compile_definitions(${part} PRIVATE VEXA_BUILDING_LIBRARY)
  target_compile_options(${part} PRIVATE -fno-exceptions -fno-rtti)
endforeach()
# The objects go into a shared library.
set_target_properties(vexa_core vexa_lock PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(vexa PRIVATE vexa_core vexa_lock)
