# 64-bit ARM Linux with Debian's cross compiler; programs run under qemu-user when tested, with the
# cross compiler's own sysroot as their root for the loader and the shared libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(SLIDEPACK_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${SLIDEPACK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SLIDEPACK_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${SLIDEPACK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest and add_test run the cross-built programs through qemu-aarch64.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-aarch64-run.sh)
