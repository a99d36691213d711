# WebAssembly with Debian's emscripten (em++ is clang for wasm32): its own toolchain file, plus what
# this machine needs around it. Programs built here run under Node when tested.
set(SLIDEPACK_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Where Debian installs emscripten")

# emscripten's JavaScript optimizer needs acorn, which Debian installs as a system Node module
# (node-acorn); the linker is the step that runs it.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# Node 20's fetch() refuses file paths; without it the loader reads the .wasm file from disk.
find_program(SLIDEPACK_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SLIDEPACK_NODE};--no-experimental-fetch)

include(${SLIDEPACK_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
