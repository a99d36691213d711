# Fails when a hardening flag is missing from a built binary, read from its headers:
#   ELF (the .so and the tool): a GNU_RELRO segment, BIND_NOW, a stack protector reference
#   (__stack_chk_fail), on x86-64 the endbr64 landing pad of -fcf-protection at ENTRY, and with
#   FORTIFY=ON a fortified libc call (__*_chk);
#   PE (the DLLs): DYNAMIC_BASE, NX_COMPAT and, for x64, HIGH_ENTROPY_VA.
# Arguments: -DBINARY=file -DKIND=elf|pe -DOBJDUMP=objdump, with -DREADELF=readelf
# [-DX86_64=ON -DENTRY=function] [-DFORTIFY=ON] for ELF and [-DWIN64=ON] for PE.
cmake_minimum_required(VERSION 3.25)
set(missing)
macro(run output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE ${output} RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
endmacro()

if(KIND STREQUAL "elf")
  run(segments ${READELF} -W -l ${BINARY})
  if(NOT segments MATCHES "GNU_RELRO")
    list(APPEND missing "RELRO (-Wl,-z,relro): no GNU_RELRO segment")
  endif()
  run(dynamic ${READELF} -W -d ${BINARY})
  if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
    list(APPEND missing "BIND_NOW (-Wl,-z,now): neither FLAGS BIND_NOW nor FLAGS_1 NOW")
  endif()
  run(symbols ${READELF} -W --dyn-syms ${BINARY})
  if(NOT symbols MATCHES "__stack_chk_fail")
    list(APPEND missing "stack protector (-fstack-protector-strong): no __stack_chk_fail")
  endif()
  if(FORTIFY AND NOT symbols MATCHES "__[a-z_]+_chk@")
    list(APPEND missing "fortified libc calls (-D_FORTIFY_SOURCE=2): no __*_chk function")
  endif()
  if(X86_64)
    # The IBT/SHSTK property note cannot show it: the linker keeps it only when every input has
    # it, and Debian 12's crti.o and crtn.o do not (GCC's own crtbegin code has endbr64 anyway).
    # The landing pad that begins the program's own entry function does show it.
    run(code ${OBJDUMP} -d --no-show-raw-insn ${BINARY})
    if(NOT code MATCHES "<${ENTRY}>:\n[ \t]*[0-9a-f]+:[ \t]*endbr64")
      list(APPEND missing "control-flow protection (-fcf-protection): ${ENTRY} starts with no endbr64")
    endif()
  endif()
elseif(KIND STREQUAL "pe")
  run(headers ${OBJDUMP} -p ${BINARY})
  set(flags DYNAMIC_BASE NX_COMPAT)
  if(WIN64)
    list(APPEND flags HIGH_ENTROPY_VA)
  endif()
  string(REGEX MATCH "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*" characteristics "${headers}")
  foreach(flag IN LISTS flags)
    if(NOT characteristics MATCHES "[ \t]${flag}\n")
      list(APPEND missing "${flag} not in DllCharacteristics")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "KIND must be elf or pe")
endif()

if(missing)
  string(REPLACE ";" "\n  " text "${missing}")
  message(FATAL_ERROR "${BINARY} lacks:\n  ${text}")
endif()
message(STATUS "${BINARY}: hardened")
