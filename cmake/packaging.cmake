# Binary packages of an installed tree: `cpack -G DEB` in a Linux build directory gives
# slidepack_<version>_<arch>.deb. Name, version and description all come from project().
if(NOT PROJECT_IS_TOP_LEVEL OR NOT SLIDEPACK_INSTALL)
  return()
endif()

set(CPACK_PACKAGE_NAME slidepack)
set(CPACK_PACKAGE_VENDOR "slidepack developers")
set(CPACK_PACKAGE_CONTACT "slidepack developers <slidepack@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "The module a printer driver loads to build the slider look-up table, resource and
media-signature packets it downloads with a print job. Contains the shared library,
its C header, CMake and pkg-config files, and the slidepack command-line tool.")
if(NOT TARGET slidepack_tool)
  set(CPACK_PACKAGE_DESCRIPTION
      "The module a printer driver loads to build the slider look-up table, resource and
media-signature packets it downloads with a print job. Contains the shared library,
its C header, and CMake and pkg-config files.")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/out/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # slidepack-<version>-win32.zip or -win64.zip; CPack itself tells the two apart only for MSVC.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: on the libc and libstdc++ the module was linked against, worked out by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A shlibs file, so packages built against libslidepack.so.1 depend on this package; it also
  # makes CPack add the ldconfig calls.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  if(CMAKE_CROSSCOMPILING)
    # A cross build is packaged for its target: dpkg's name for the target's architecture, and
    # the cross compiler's sysroot, whose libraries dpkg-shlibdeps works out Depends from (as
    # libc6:arm64 and the like, which dpkg and apt accept).
    execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine OUTPUT_VARIABLE _slidepack_triple
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND dpkg-architecture -t ${_slidepack_triple} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
      message(WARNING "no Debian architecture for ${_slidepack_triple}: no .deb can be made")
    endif()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_FIND_ROOT_PATH}/lib)
  endif()
endif()

include(CPack)
