# What `cmake --install` puts in a prefix, and the package made from it
# (cmake/Packaging.cmake). Included by the top-level CMakeLists.txt after the
# library and the tools, so that the targets of the CLI and the virtual reader
# exist here when they are built, and before tests/, whose package tests
# check the archive.
#
# Windows (both bitnesses):
#   bin/vexa.dll                      the library
#   bin/vexa.exe                      the command-line tool, and beside it its
#                                     man page and completions (vexa.1,
#                                     vexa.bash, _vexa, vexa.fish, vexa.ps1)
#                                     when the build could run it (win64)
#   bin/virtual-reader/Tevra.dll      the virtual reader, kept apart from the
#                                     real transport that ships beside vexa.dll
#   include/vexa.h
#   lib/vexa.lib                      import library for MSVC
#   lib/libvexa.dll.a                 import library for MinGW
#   lib/vexa.def                      module definition, for other toolchains
#   lib/cmake/vexa/                   find_package(vexa): vexa::vexa
# Linux:
#   lib/libvexa.so.X.Y.Z, lib/libvexa.so.X, lib/libvexa.so
#   bin/vexa, lib/vexa/virtual-reader/libtevra.so
#   share/man/man1/vexa.1, share/bash-completion/completions/vexa,
#   share/zsh/site-functions/_vexa, share/fish/vendor_completions.d/vexa.fish,
#   share/vexa/vexa.ps1               the tool's man page and completions
#   include/vexa.h, lib/cmake/vexa/, lib/pkgconfig/vexa.pc
# Both, at the top (VEXA_INSTALL_DOCDIR, for a system install
# share/doc/vexa):
#   README.md                 the package's own (packaging/README.archive.md)
#   LICENSE, THIRD-PARTY-NOTICES, docs/, examples/
#   bin/vexa-env, bin/vexa-env.cmd   set the paths to this prefix in a shell
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VEXA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexa)
set(VEXA_INSTALL_DOCDIR . CACHE STRING
    "Where README.md, LICENSE, THIRD-PARTY-NOTICES, docs/ and examples/ go, relative to the prefix")
if(WIN32)
  set(VEXA_INSTALL_VIRTUAL_READERDIR ${CMAKE_INSTALL_BINDIR}/virtual-reader)
  set(VEXA_VIRTUAL_READER_FILE Tevra.dll)
else()
  set(VEXA_INSTALL_VIRTUAL_READERDIR ${CMAKE_INSTALL_LIBDIR}/vexa/virtual-reader)
  set(VEXA_VIRTUAL_READER_FILE libtevra.so)
endif()

# ---- the library, its header and its import libraries ----
install(TARGETS vexa EXPORT vexaTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vexa.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
  # vexa.def for other toolchains. On 32-bit it names the stdcall symbols
  # (MF_Read@20): `lib /def:vexa.def /machine:x86` and `dlltool --kill-at`
  # make from it an import library whose _MF_Read@20 imports MF_Read.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(vexa_user_def ${VEXA_EXPORTS_IMPLIB})
    set(vexa_dlltool_machine i386)
    set(vexa_dlltool_options --kill-at)
  else()
    set(vexa_user_def ${VEXA_EXPORTS_DEF})
    set(vexa_dlltool_machine i386:x86-64)
    set(vexa_dlltool_options)
  endif()

  # vexa.lib for MSVC: short import objects, as Microsoft's own lib.exe makes.
  # On 32-bit each _MF_Read@20 carries the "undecorate" name type, so an MSVC
  # caller's reference to _MF_Read@20 imports the undecorated MF_Read.
  find_program(VEXA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED
               DOC "llvm-dlltool, which makes the MSVC import library vexa.lib")
  set(vexa_msvc_lib ${PROJECT_BINARY_DIR}/msvc/vexa.lib)
  add_custom_command(OUTPUT ${vexa_msvc_lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/msvc
    COMMAND ${VEXA_LLVM_DLLTOOL} -m ${vexa_dlltool_machine} ${vexa_dlltool_options}
            -D vexa.dll -d ${vexa_user_def} -l ${vexa_msvc_lib}
    DEPENDS ${vexa_user_def}
    COMMENT "Making the MSVC import library vexa.lib"
    VERBATIM)
  add_custom_target(vexa_msvc_import_library ALL DEPENDS ${vexa_msvc_lib})
  install(FILES ${vexa_msvc_lib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${vexa_user_def} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME vexa.def)
endif()

# ---- find_package(vexa): the imported target vexa::vexa ----
install(EXPORT vexaTargets NAMESPACE vexa:: DESTINATION ${VEXA_INSTALL_CMAKEDIR})
if(WIN32)
  set(VEXA_PACKAGE_HAS_MSVC_LIB TRUE)
else()
  set(VEXA_PACKAGE_HAS_MSVC_LIB FALSE)
endif()
set(VEXA_MSVC_IMPORT_LIBRARY ${CMAKE_INSTALL_LIBDIR}/vexa.lib)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/vexaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/vexaConfig.cmake INSTALL_DESTINATION ${VEXA_INSTALL_CMAKEDIR}
  PATH_VARS VEXA_MSVC_IMPORT_LIBRARY)
# Same major version, and the same bitness: a 32-bit application cannot load
# the 64-bit DLL, so find_package refuses the other one.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/vexaConfigVersion.cmake
  VERSION ${VEXA_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/vexaConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/vexaConfigVersion.cmake
        DESTINATION ${VEXA_INSTALL_CMAKEDIR})

# ---- pkg-config, relocatable: its prefix is found from the file's place ----
if(NOT WIN32)
  file(RELATIVE_PATH VEXA_PC_PREFIX_FROM_PCFILEDIR
       /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/vexa.pc.in
                 ${PROJECT_BINARY_DIR}/packaging/vexa.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/vexa.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# ---- the command-line tool and the virtual reader, once they exist ----
if(TARGET vexa_cli)
  # Linux: bin/vexa finds lib/libvexa.so.X from where it lies.
  file(RELATIVE_PATH vexa_cli_to_lib /prefix/${CMAKE_INSTALL_BINDIR}
       /prefix/${CMAKE_INSTALL_LIBDIR})
  set_property(TARGET vexa_cli PROPERTY INSTALL_RPATH "$ORIGIN/${vexa_cli_to_lib}")
  install(TARGETS vexa_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Its man page and shell completions (tools/cli/CMakeLists.txt writes them
  # when the build can run the tool): in their usual places on Linux, beside
  # vexa.exe on Windows.
  if(VEXA_CLI_GENERATES_DOCS)
    set(generated ${VEXA_CLI_GENERATED_DIR})
    if(WIN32)
      foreach(pair "man/man1/vexa.1;vexa.1" "bash-completion/completions/vexa;vexa.bash"
                   "zsh/site-functions/_vexa;_vexa" "fish/vendor_completions.d/vexa.fish;vexa.fish"
                   "powershell/vexa.ps1;vexa.ps1")
        list(GET pair 0 from)
        list(GET pair 1 to)
        install(FILES ${generated}/${from} DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${to})
      endforeach()
    else()
      foreach(dir man/man1 bash-completion/completions zsh/site-functions fish/vendor_completions.d)
        install(DIRECTORY ${generated}/${dir}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${dir})
      endforeach()
      install(FILES ${generated}/powershell/vexa.ps1 DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/vexa)
    endif()
  endif()
endif()
if(TARGET tevra_virtual)
  # Under its transport name, but in a directory of its own: whoever copies
  # bin/ beside an application does not ship the virtual reader by mistake.
  install(FILES $<TARGET_FILE:tevra_virtual> DESTINATION ${VEXA_INSTALL_VIRTUAL_READERDIR}
          RENAME ${VEXA_VIRTUAL_READER_FILE})
endif()
if(TARGET vexa_cli_core)
  # vexa --sim finds the packaged virtual reader relative to the tool.
  file(RELATIVE_PATH vexa_tool_to_virtual_reader /${CMAKE_INSTALL_BINDIR}
       /${VEXA_INSTALL_VIRTUAL_READERDIR}/${VEXA_VIRTUAL_READER_FILE})
  # Its man page names the installed documents and virtual reader.
  file(RELATIVE_PATH vexa_installed_docs /prefix /prefix/${VEXA_INSTALL_DOCDIR}/docs)
  target_compile_definitions(vexa_cli_core PRIVATE
    VEXA_CLI_PACKAGED_VIRTUAL_READER="${vexa_tool_to_virtual_reader}"
    VEXA_CLI_INSTALLED_DOCS="${vexa_installed_docs}"
    VEXA_CLI_INSTALLED_VIRTUAL_READER="${VEXA_INSTALL_VIRTUAL_READERDIR}/${VEXA_VIRTUAL_READER_FILE}")
endif()

# ---- the frame spy and the bridge, each in a directory of its own too ----
#   bin/spy/Tevra.dll, lib/vexa/spy/libtevra.so   the spy (docs/spy.md)
#   bin/bridge/Tevra.dll                          64-bit only: the bridge, its
#   bin/bridge/tevra-host32.exe                   host for the reader's 32-bit
#   bin/bridge/tevra-host64.exe                   transport, and the 64-bit
#                                                 host (docs/bridge.md)
if(TARGET tevra_spy)
  if(WIN32)
    set(vexa_spy_dir ${CMAKE_INSTALL_BINDIR}/spy)
  else()
    set(vexa_spy_dir ${CMAKE_INSTALL_LIBDIR}/vexa/spy)
  endif()
  install(FILES $<TARGET_FILE:tevra_spy> DESTINATION ${vexa_spy_dir}
          RENAME ${VEXA_VIRTUAL_READER_FILE})
endif()
if(TARGET tevra_bridge)
  install(FILES $<TARGET_FILE:tevra_bridge> DESTINATION ${CMAKE_INSTALL_BINDIR}/bridge)
  install(PROGRAMS ${VEXA_BRIDGE_HOST32} $<TARGET_FILE:tevra_host64>
          DESTINATION ${CMAKE_INSTALL_BINDIR}/bridge)
endif()

# ---- the language bindings (bindings/CMakeLists.txt), in every package ----
#   bindings/python/vexa-X.Y.Z-py3-none-PLATFORM.whl   this platform's wheel
#   bindings/dotnet/Vexa.Net.dll, Vexa.Net.xml          the assembly, its docs
#   bindings/dotnet/*.cs                                its sources
#   bindings/vb6/vexa.bas, bindings/pascal/vexa.pas     the declarations
#   bindings/*/vexa_detection.*, pascal/examples        waiting for cards
if(TARGET vexa_python_wheel)
  get_property(vexa_wheel_dir GLOBAL PROPERTY vexa_python_wheel_dir)
  install(DIRECTORY ${vexa_wheel_dir}/ DESTINATION bindings/python FILES_MATCHING PATTERN "*.whl")
endif()
if(TARGET vexa_dotnet)
  get_property(vexa_dotnet_dir GLOBAL PROPERTY vexa_dotnet_dir)
  install(FILES ${vexa_dotnet_dir}/Vexa.Net.dll ${vexa_dotnet_dir}/Vexa.Net.xml
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/Native.g.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/NativeFacts.g.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/Facts.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/Errors.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/Transport.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/Reader.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/Families.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/Cards.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/Replies.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/Loading.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/DetectionFacts.g.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/Detection.cs
                ${PROJECT_SOURCE_DIR}/bindings/dotnet/VirtualReader.cs
          DESTINATION bindings/dotnet)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/bindings/vb6/vexa.bas
              ${PROJECT_SOURCE_DIR}/bindings/vb6/vexa_detection.bas DESTINATION bindings/vb6)
install(FILES ${PROJECT_SOURCE_DIR}/bindings/pascal/vexa.pas
              ${PROJECT_SOURCE_DIR}/bindings/pascal/vexa_detection.pas
              ${PROJECT_SOURCE_DIR}/bindings/pascal/vexatransport.pas DESTINATION bindings/pascal)
install(FILES ${PROJECT_SOURCE_DIR}/bindings/pascal/examples/vexa_watch.pas
        DESTINATION bindings/pascal/examples)

# ---- documents and examples ----
#   README.md               written for the package: what is in it, the first
#                           session in each language, what to ship
#   LICENSE, THIRD-PARTY-NOTICES
#   docs/*.md               every page of docs/
#   examples/               the example programs in C, Python, C# and Pascal
#   bin/vexa-env(.cmd)      the paths of this prefix for a shell
if(WIN32)
  set(vexa_readme_drop "### Linux\n.*(### Windows \\(cmd\\))")
  math(EXPR vexa_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(VEXA_PACKAGE_SYSTEM "Windows (${vexa_bits}-bit)")
  if(vexa_bits EQUAL 32)
    set(VEXA_WHEEL_TAG win32)
  else()
    set(VEXA_WHEEL_TAG win_amd64)
  endif()
else()
  set(vexa_readme_drop "### Windows \\(cmd\\)\n.*(With a reader)")
  set(VEXA_PACKAGE_SYSTEM "Linux (${CMAKE_SYSTEM_PROCESSOR})")
endif()
file(READ ${PROJECT_SOURCE_DIR}/packaging/README.archive.md vexa_readme)
string(REGEX REPLACE "${vexa_readme_drop}" "\\1" vexa_readme "${vexa_readme}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/README.md CONTENT "${vexa_readme}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/README.archive.md)
install(FILES ${PROJECT_BINARY_DIR}/packaging/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/packaging/THIRD-PARTY-NOTICES
        DESTINATION ${VEXA_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${VEXA_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md")
install(FILES ${VEXA_EXAMPLE_SOURCES} DESTINATION ${VEXA_INSTALL_DOCDIR}/examples)
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/vexa-env.cmd DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/vexa-env DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
