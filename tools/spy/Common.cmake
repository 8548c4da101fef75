# vexa_spy_common: the log, the settings file and the system pieces that the
# spy and the bridge share. Also included by the project that builds the
# 32-bit bridge host inside a 64-bit build (tools/bridge/host32).
get_filename_component(vexa_spy_root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(vexa_spy_src ${CMAKE_CURRENT_LIST_DIR}/src)
if(WIN32)
  set(vexa_spy_system ${vexa_spy_src}/system_windows.cpp)
else()
  set(vexa_spy_system ${vexa_spy_src}/system_posix.cpp)
endif()
add_library(vexa_spy_common STATIC ${vexa_spy_src}/log_format.cpp ${vexa_spy_src}/settings.cpp
            ${vexa_spy_src}/log.cpp ${vexa_spy_system})
vexa_target_defaults(vexa_spy_common)
target_include_directories(vexa_spy_common PUBLIC ${vexa_spy_src} ${vexa_spy_root}/include)
set_target_properties(vexa_spy_common PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(vexa_spy_common PUBLIC ${CMAKE_DL_LIBS})
