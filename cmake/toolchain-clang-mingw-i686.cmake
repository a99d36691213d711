# 32-bit Windows with clang and lld, targeting MinGW-w64 with the MinGW-w64 GCC's own C++ library
# and CRT: the same runtime as the GCC build, but the linker writes a PDB a Windows debugger reads.
# Programs run under Wine when tested.
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw-common.cmake)
slidepack_clang_mingw_toolchain(i686-w64-mingw32)
