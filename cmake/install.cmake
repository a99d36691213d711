# Install rules: the public header, the shared module, the tool, and the two ways a driver build
# finds them (a CMake package and a pkg-config file). Every path is relative to the prefix, so
# the tree can be installed, packaged or moved anywhere. The static core and tests stay in the build.
option(SLIDEPACK_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})
if(NOT SLIDEPACK_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)

set(SLIDEPACK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/slidepack)

# On Windows the DLL goes to bin (next to the programs that load it), its import library to lib.
install(TARGETS slidepack EXPORT slidepackTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/slidepack/slidepack.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/slidepack)
if(WIN32)
  # For Microsoft-style links: the import library in Microsoft's format and the .def file it was
  # made from; the PDB beside the DLL, where a debugger looks first.
  install(FILES ${SLIDEPACK_MSVC_IMPORT_LIBRARY} ${SLIDEPACK_IMPORT_DEF}
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The licence travels with the zip; the Debian packages carry it in their copyright files.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  if(SLIDEPACK_PDB)
    install(FILES ${SLIDEPACK_PDB} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  # The self-test beside the DLL, the one place it looks for it.
  install(TARGETS slidepack_selftest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(TARGET slidepack_tool)
  if(NOT WIN32 AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    # The installed tool finds the installed module wherever the prefix ends up (in /usr the
    # loader finds it in the system's own library directory).
    file(RELATIVE_PATH _slidepack_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR}
         ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(slidepack_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_slidepack_bin_to_lib}")
  endif()
  install(TARGETS slidepack_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT slidepackTargets NAMESPACE slidepack:: DESTINATION ${SLIDEPACK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/slidepackConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/slidepackConfig.cmake
                              INSTALL_DESTINATION ${SLIDEPACK_CMAKE_DIR})
# A new major version changes the exports or the record, so only the same major is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/slidepackConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/slidepackConfig.cmake
              ${PROJECT_BINARY_DIR}/slidepackConfigVersion.cmake
        DESTINATION ${SLIDEPACK_CMAKE_DIR})

if(NOT WIN32)
  # Installed into /usr (the Debian packages), the .pc file names /usr, so that pkg-config gives
  # plain paths (and drops the system's own); into any other prefix it locates the prefix from its
  # own place, so it stays right when the prefix is chosen at install time or the tree is moved.
  # The choice follows the prefix at install time; DESTDIR staging keeps the final one.
  file(RELATIVE_PATH _slidepack_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
       ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" _slidepack_pc_to_prefix "${_slidepack_pc_to_prefix}")
  file(RELATIVE_PATH SLIDEPACK_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  file(RELATIVE_PATH SLIDEPACK_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(SLIDEPACK_PC_PREFIX "\${pcfiledir}/${_slidepack_pc_to_prefix}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/slidepack.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/relocatable/slidepack.pc @ONLY)
  set(SLIDEPACK_PC_PREFIX /usr)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/slidepack.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/usr/slidepack.pc @ONLY)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(_slidepack_pc \"${PROJECT_BINARY_DIR}/pkgconfig/usr/slidepack.pc\")
    else()
      set(_slidepack_pc \"${PROJECT_BINARY_DIR}/pkgconfig/relocatable/slidepack.pc\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
         FILES \"\${_slidepack_pc}\")
  ")
endif()
