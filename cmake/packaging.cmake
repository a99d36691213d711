# `cpack` in a build directory: a zip of the installed tree on Windows, a tarball elsewhere, for
# quick hand-offs. The released artefacts come from scripts/release.sh: reproducible zips (signed
# DLLs, PDB, slidepack.lib) and the Debian packages dpkg-buildpackage makes from debian/
# (scripts/build-debs.sh: libslidepack1, libslidepack-dev, slidepack-tools and their -dbgsym).
if(NOT PROJECT_IS_TOP_LEVEL OR NOT SLIDEPACK_INSTALL)
  return()
endif()

set(CPACK_PACKAGE_NAME slidepack)
set(CPACK_PACKAGE_VENDOR "slidepack developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/out/" "/dist/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # slidepack-<version>-win32.zip or -win64.zip; CPack itself tells the two apart only for MSVC.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR TGZ)
endif()

include(CPack)
