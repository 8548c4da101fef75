# The unpacked package holds exactly what a developer's toolchain expects for
# its platform, and nothing else: in particular no transport library where an
# application would pick it up as the reader's own.
#   cmake -DROOT=... -DPLATFORM=win32|win64|linux -DLIBDIR=lib -DVERSION=X.Y.Z
#         -DSOURCE_DIR=<the sources> -DCONFIG=release -DHAVE_CLI=ON|OFF -DHAVE_VIRTUAL_READER=ON|OFF -P check_contents.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(expected include/vexa.h README.md LICENSE THIRD-PARTY-NOTICES ${LIBDIR}/cmake/vexa/vexaConfig.cmake
    ${LIBDIR}/cmake/vexa/vexaConfigVersion.cmake ${LIBDIR}/cmake/vexa/vexaTargets.cmake
    ${LIBDIR}/cmake/vexa/vexaTargets-${CONFIG}.cmake)
if(PLATFORM STREQUAL "linux")
  string(REGEX MATCH "^[0-9]+" major ${VERSION})
  list(APPEND expected ${LIBDIR}/libvexa.so ${LIBDIR}/libvexa.so.${major}
       ${LIBDIR}/libvexa.so.${VERSION} ${LIBDIR}/pkgconfig/vexa.pc bin/vexa-env)
  set(cli bin/vexa)
  set(virtual_reader ${LIBDIR}/vexa/virtual-reader/libtevra.so)
else()
  list(APPEND expected bin/vexa.dll lib/vexa.lib lib/libvexa.dll.a lib/vexa.def bin/vexa-env.cmd)
  set(cli bin/vexa.exe)
  set(virtual_reader bin/virtual-reader/Tevra.dll)
endif()
if(HAVE_CLI)
  list(APPEND expected ${cli})
  # The tool's man page and completions, which every build writes by running
  # the tool (the Windows ones under wine).
  if(PLATFORM STREQUAL "linux")
    list(APPEND expected share/man/man1/vexa.1 share/bash-completion/completions/vexa
         share/zsh/site-functions/_vexa share/fish/vendor_completions.d/vexa.fish
         share/vexa/vexa.ps1)
  else()
    list(APPEND expected bin/vexa.1 bin/vexa.bash bin/_vexa bin/vexa.fish bin/vexa.ps1)
  endif()
endif()
if(HAVE_VIRTUAL_READER)
  list(APPEND expected ${virtual_reader})
endif()
# The frame spy in every package; the bridge and its hosts in the 64-bit one.
if(PLATFORM STREQUAL "linux")
  set(tools_transports ${LIBDIR}/vexa/spy/libtevra.so)
else()
  set(tools_transports bin/spy/Tevra.dll)
endif()
if(PLATFORM STREQUAL "win64")
  list(APPEND tools_transports bin/bridge/Tevra.dll)
  list(APPEND expected bin/bridge/tevra-host32.exe bin/bridge/tevra-host64.exe)
endif()
list(APPEND expected ${tools_transports})

# Every page of docs/ and the examples' sources, at the top on every system.
file(GLOB pages RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/docs/*.md)
list(APPEND expected ${pages} examples/card_read.c examples/vexa_example.py
     examples/VexaExample.cs examples/card_read.pas)

file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE ${ROOT} ${ROOT}/*)

# The language bindings, with the Python wheel of this platform.
list(APPEND expected bindings/dotnet/Vexa.Net.dll bindings/dotnet/Vexa.Net.xml
     bindings/dotnet/Native.g.cs bindings/dotnet/NativeFacts.g.cs bindings/dotnet/Facts.cs
     bindings/dotnet/Errors.cs bindings/dotnet/Transport.cs
     bindings/dotnet/Families.cs bindings/dotnet/Cards.cs bindings/dotnet/Replies.cs
     bindings/dotnet/Loading.cs bindings/dotnet/VirtualReader.cs
     bindings/dotnet/Reader.cs bindings/dotnet/DetectionFacts.g.cs bindings/dotnet/Detection.cs
     bindings/vb6/vexa.bas bindings/vb6/vexa_detection.bas bindings/pascal/vexa.pas
     bindings/pascal/vexa_detection.pas bindings/pascal/vexatransport.pas
     bindings/pascal/examples/vexa_watch.pas)
set(wheel_tags_win32 "win32")
set(wheel_tags_win64 "win_amd64")
set(wheel_tags_linux "manylinux_[0-9]+_[0-9]+_x86_64")
string(REPLACE "." "\\." version_pattern ${VERSION})
set(wheels ${present})
list(FILTER wheels INCLUDE REGEX
     "^bindings/python/vexa-${version_pattern}-py3-none-${wheel_tags_${PLATFORM}}\\.whl$")
list(LENGTH wheels wheel_count)
if(NOT wheel_count EQUAL 1)
  package_fail("expected one Python wheel for ${PLATFORM} in bindings/python, found ${wheel_count}")
endif()
list(APPEND expected ${wheels})

foreach(file IN LISTS expected)
  if(NOT file IN_LIST present)
    package_fail("missing ${file}")
  endif()
endforeach()
foreach(file IN LISTS present)
  if(NOT file IN_LIST expected)
    package_fail("not expected: ${file}")
  endif()
  # A transport anywhere but in the virtual reader's own directory would be
  # loaded in place of the reader's.
  if(file MATCHES "(^|/)(Tevra\\.dll|libtevra\\.so)$" AND NOT file STREQUAL virtual_reader
     AND NOT file IN_LIST tools_transports)
    package_fail("${file}: a transport library outside virtual-reader/, spy/ and bridge/")
  endif()
endforeach()

if(PLATFORM STREQUAL "linux")
  # The linker name and the SONAME are links to the one real file.
  foreach(link libvexa.so libvexa.so.${major})
    if(NOT IS_SYMLINK ${ROOT}/${LIBDIR}/${link})
      package_fail("${LIBDIR}/${link} is not a symbolic link")
    endif()
  endforeach()
  file(REAL_PATH ${ROOT}/${LIBDIR}/libvexa.so real)
  if(NOT real STREQUAL "${ROOT}/${LIBDIR}/libvexa.so.${VERSION}")
    package_fail("${LIBDIR}/libvexa.so leads to ${real}")
  endif()
endif()

# The licence is the MIT licence of the vexa developers.
set(license ${ROOT}/LICENSE)
if(EXISTS ${license})
  file(READ ${license} text)
  if(NOT text MATCHES "^MIT License\n\nCopyright \\(c\\) The vexa developers\n")
    package_fail("LICENSE is not the MIT licence of the vexa developers")
  endif()
endif()
package_finish("${ROOT}: contents")
