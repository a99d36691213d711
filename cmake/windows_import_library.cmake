# slidepack.dll's exports, import libraries and symbols, for GNU ld and for lld:
#   - the .def file names and numbers the exports (on x86 in GNU ld's syntax: the stdcall symbol,
#     exported under its plain name after "==", a form lld reads differently, so lld gets the same
#     table as "plain = symbol@N");
#   - slidepack.lib, an import library in Microsoft's format for MSVC-style links (link.exe,
#     lld-link), written by llvm-dlltool from the .def file: on x86 it resolves the decorated
#     stdcall names an MSVC compiler emits (_AllocatePackager@4) and imports the plain name;
#   - built with clang and lld, the DLL's PDB, named by the DLL's debug directory, and an import
#     library for MinGW that is slidepack.lib itself (lld's own would carry only plain names);
#   - the PE time stamp from SOURCE_DATE_EPOCH when set, so that two builds are identical.
# The DLL has DYNAMIC_BASE, NX_COMPAT and on x64 HIGH_ENTROPY_VA (the linkers' defaults) but no
# stack protector: MinGW's comes from GCC's libssp, which imports libssp-0.dll, or ADVAPI32.dll
# (for the guard's random value) when linked statically, and the DLL imports only KERNEL32.dll and
# msvcrt.dll.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_slidepack_dlltool_machine i386:x86-64)
else()
  set(_slidepack_dlltool_machine i386)
endif()
find_program(SLIDEPACK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED
             DOC "llvm-dlltool (Debian's llvm), which writes slidepack.lib")

file(READ ${PROJECT_SOURCE_DIR}/${SLIDEPACK_DEF_FILE} _slidepack_def)
string(REGEX REPLACE "(^|\n);[^\n]*" "" _slidepack_def "${_slidepack_def}")
string(REGEX REPLACE "^\n+" "" _slidepack_def "${_slidepack_def}")
# For the import library: the symbol a caller references, with its @N; llvm-dlltool -k imports
# it under the name without the decoration, which is the DLL's export.
string(REGEX REPLACE " +== +[A-Za-z_][A-Za-z0-9_]*" "" _slidepack_import_def "${_slidepack_def}")
set(SLIDEPACK_IMPORT_DEF ${PROJECT_BINARY_DIR}/generated/slidepack.def)
file(CONFIGURE OUTPUT ${SLIDEPACK_IMPORT_DEF} @ONLY CONTENT
"; slidepack.dll's exports, as slidepack.lib was made from them:
;   llvm-dlltool -m ${_slidepack_dlltool_machine} -k -d slidepack.def -l slidepack.lib
; (-k: a caller's decorated stdcall name imports the plain name the DLL exports).
${_slidepack_import_def}")

set(SLIDEPACK_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/slidepack.lib)
add_custom_command(OUTPUT ${SLIDEPACK_MSVC_IMPORT_LIBRARY}
                   COMMAND ${SLIDEPACK_LLVM_DLLTOOL} -m ${_slidepack_dlltool_machine} -k
                           -d ${SLIDEPACK_IMPORT_DEF} -l ${SLIDEPACK_MSVC_IMPORT_LIBRARY}
                   DEPENDS ${SLIDEPACK_IMPORT_DEF}
                   COMMENT "Writing the MSVC import library slidepack.lib")
add_custom_target(slidepack_msvc_import_library ALL DEPENDS ${SLIDEPACK_MSVC_IMPORT_LIBRARY})

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*@[0-9]+) +(@[0-9]+) +== +([A-Za-z_][A-Za-z0-9_]*)"
                       "\\3 = \\1 \\2" _slidepack_lld_def "${_slidepack_def}")
  set(_slidepack_link_def ${PROJECT_BINARY_DIR}/generated/slidepack-lld.def)
  file(CONFIGURE OUTPUT ${_slidepack_link_def} @ONLY CONTENT "${_slidepack_lld_def}")
  set(SLIDEPACK_PDB ${PROJECT_BINARY_DIR}/slidepack.pdb)
  # /pdbaltpath: the debug directory names slidepack.pdb alone, not the build folder; a debugger
  # finds it beside the DLL or on a symbol path.
  target_link_options(slidepack PRIVATE "LINKER:--pdb=${SLIDEPACK_PDB}"
                      "LINKER:-Xlink=/pdbaltpath:%_PDB%")
  add_dependencies(slidepack slidepack_msvc_import_library)
  add_custom_command(TARGET slidepack POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy ${SLIDEPACK_MSVC_IMPORT_LIBRARY}
                             $<TARGET_LINKER_FILE:slidepack>
                     COMMENT "The MinGW import library is slidepack.lib")
else()
  set(_slidepack_link_def ${PROJECT_SOURCE_DIR}/${SLIDEPACK_DEF_FILE})
endif()
target_sources(slidepack PRIVATE ${_slidepack_link_def} ${PROJECT_BINARY_DIR}/generated/slidepack.rc)

set(SLIDEPACK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING
    "Seconds since 1970 for the DLL's time stamp (empty: the link time)")
if(SLIDEPACK_SOURCE_DATE_EPOCH)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_link_options(slidepack PRIVATE "LINKER:-Xlink=/timestamp:${SLIDEPACK_SOURCE_DATE_EPOCH}")
  else()
    # GNU ld can only leave the time stamp out.
    target_link_options(slidepack PRIVATE "LINKER:--no-insert-timestamp")
  endif()
endif()
