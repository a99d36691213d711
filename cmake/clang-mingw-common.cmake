# Shared by the clang MinGW-w64 toolchain files: clang targets TRIPLE, takes its C++ headers and
# libraries from the -win32 thread model MinGW-w64 GCC (clang would otherwise find the host's),
# and links with lld.
macro(slidepack_clang_mingw_toolchain triple)
  set(CMAKE_SYSTEM_NAME Windows)
  string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${triple})
  set(SLIDEPACK_MINGW_TRIPLE ${triple})

  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${triple})
  set(CMAKE_CXX_COMPILER_TARGET ${triple})
  set(CMAKE_RC_COMPILER ${triple}-windres)
  # GNU objdump reads the PE tables the way the tests expect.
  set(CMAKE_OBJDUMP ${triple}-objdump CACHE FILEPATH "")

  execute_process(COMMAND ${triple}-gcc-win32 -print-libgcc-file-name
                  OUTPUT_VARIABLE _slidepack_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _slidepack_status)
  if(NOT _slidepack_status EQUAL 0 OR NOT EXISTS "${_slidepack_libgcc}")
    message(FATAL_ERROR "${triple}-gcc-win32 not found: install g++-mingw-w64 (scripts/bootstrap.sh)")
  endif()
  get_filename_component(SLIDEPACK_MINGW_GCC_DIR ${_slidepack_libgcc} DIRECTORY)
  set(_slidepack_cxx ${SLIDEPACK_MINGW_GCC_DIR}/include/c++)
  set(CMAKE_CXX_FLAGS_INIT
      "-nostdinc++ -isystem ${_slidepack_cxx} -isystem ${_slidepack_cxx}/${triple} -isystem ${_slidepack_cxx}/backward")
  # CodeView debug information, for the PDB the linker writes.
  set(CMAKE_C_FLAGS_INIT "-gcodeview")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -gcodeview")

  # Every program carries its C++ runtime, so that Wine (or a bare Windows) needs no MinGW DLLs.
  # -B: GCC's crtbegin.o, not the CRT's, which registers the unwind tables that 32-bit exceptions
  # need (without it every throw terminates). The compile flags reach the link line too, unused.
  set(_slidepack_link "-fuse-ld=lld -B${SLIDEPACK_MINGW_GCC_DIR} -L${SLIDEPACK_MINGW_GCC_DIR}")
  string(APPEND _slidepack_link " -static-libgcc -static-libstdc++ -Wno-unused-command-line-argument")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "${_slidepack_link}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_slidepack_link}")
  set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_slidepack_link}")

  set(CMAKE_FIND_ROOT_PATH /usr/${triple})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

  # CTest and add_test run the cross-built programs through Wine.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
endmacro()
