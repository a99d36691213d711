# 64-bit Windows with Debian's MinGW-w64 cross compiler; programs run under Wine (wine64) when tested.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SLIDEPACK_MINGW_TRIPLE x86_64-w64-mingw32)
# The -win32 thread model: the -posix one would make every program depend on libwinpthread-1.dll.
set(CMAKE_C_COMPILER ${SLIDEPACK_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${SLIDEPACK_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${SLIDEPACK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SLIDEPACK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program carries its C++ runtime, so that Wine (or a bare Windows) needs no MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# CTest and add_test run the cross-built programs through Wine, which picks its 64-bit loader
# for a 64-bit program.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
