# The bridge's protocol and channel, and vexa_bridge_host(<target> <name>), the
# host program from one source for both bitnesses. Included by this
# directory's CMakeLists.txt and by host32/CMakeLists.txt. Needs
# vexa_spy_common (tools/spy/Common.cmake).
set(vexa_bridge_src ${CMAKE_CURRENT_LIST_DIR}/src)

# The shared block's layout and what is read from it, checked on both sides;
# plain C++, so it is also unit tested and fuzzed on Linux.
add_library(vexa_bridge_protocol STATIC ${vexa_bridge_src}/protocol.cpp
            ${vexa_bridge_src}/host_arguments.cpp)
vexa_target_defaults(vexa_bridge_protocol)
target_include_directories(vexa_bridge_protocol PUBLIC ${vexa_bridge_src})

if(WIN32)
  add_library(vexa_bridge_channel STATIC ${vexa_bridge_src}/channel_windows.cpp)
  vexa_target_defaults(vexa_bridge_channel)
  target_link_libraries(vexa_bridge_channel PUBLIC vexa_bridge_protocol vexa_spy_common)

  function(vexa_bridge_host target name)
    add_executable(${target} ${vexa_bridge_src}/host_main.cpp)
    vexa_target_defaults(${target})
    target_link_libraries(${target} PRIVATE vexa_bridge_channel)
    # Only Windows' own DLLs: the C++ run-time goes inside.
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name})
  endfunction()
endif()
