# Fails unless slidepack.dll exports exactly the twelve entry points under their names and
# ordinals, imports from KERNEL32.dll and msvcrt.dll alone, and its own code does no x87
# arithmetic. Arguments: -DMODULE=dll -DOBJDUMP=objdump -DOBJECTS=a.obj|b.obj|...
cmake_minimum_required(VERSION 3.25)
set(expected_exports
    "1 AllocatePackager"
    "2 DeallocatePackager"
    "3 _DllMain@12"
    "4 ResMgrDownloadMediaSignatures"
    "5 ResMgrDownloadResources"
    "6 ResMgrDownloadSliders"
    "7 ResMgrGetMediaSignaturesPacket"
    "8 ResMgrGetMediaSignaturesPacketSize"
    "9 ResMgrGetResourcePacket"
    "10 ResMgrGetResourcePacketSize"
    "11 ResMgrGetSliderPacket"
    "12 ResMgrGetSliderPacketSize")
set(expected_imports KERNEL32.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")

set(failures)
set(base "")
set(section "")
set(addresses 0)
set(exports)
set(imports)
foreach(line IN LISTS lines)
  if(line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
    set(base ${CMAKE_MATCH_1})
  elseif(line MATCHES "^Name[ \t]+[0-9a-fA-F]+ (.+)$")
    set(dll_name "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Export Address Table --")
    set(section addresses)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line MATCHES "^[ \t]*$" OR NOT line MATCHES "^[ \t]")
    set(section "")
  endif()
  if(section STREQUAL "addresses" AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] +([0-9a-fA-F]+) (.*)$")
    math(EXPR addresses "${addresses} + 1")
    if(NOT CMAKE_MATCH_2 STREQUAL "Export RVA")
      list(APPEND failures "export is not code of the DLL: ${line}")
    endif()
  elseif(section STREQUAL "names" AND line MATCHES "^[ \t]+\\[ *([0-9]+)\\] (.+)$")
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
    list(APPEND exports "${ordinal} ${CMAKE_MATCH_2}")
  endif()
  if(line MATCHES "^[ \t]+DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

if(NOT dll_name STREQUAL "slidepack.dll")
  list(APPEND failures "export directory names '${dll_name}', not slidepack.dll")
endif()
list(LENGTH expected_exports expected_count)
if(NOT addresses EQUAL expected_count)
  list(APPEND failures "${addresses} export addresses, expected ${expected_count} (no unnamed ordinals)")
endif()
list(SORT exports COMPARE NATURAL)
if(NOT exports STREQUAL expected_exports)
  string(REPLACE ";" "\n    " have "${exports}")
  string(REPLACE ";" "\n    " want "${expected_exports}")
  list(APPEND failures "exports (ordinal name) differ\n  expected:\n    ${want}\n  found:\n    ${have}")
endif()
list(SORT imports CASE INSENSITIVE)
if(NOT imports STREQUAL expected_imports)
  list(APPEND failures "imports from '${imports}', expected '${expected_imports}'")
endif()

# The module's own code: x87 arithmetic would round in extended precision. Moving a double
# through st(0) is the 32-bit calling convention's way to return it (loading 0 or 1 with fldz and
# fld1, storing with or without a pop), and fabs and fchs only touch the sign bit; none of them
# changes a double's value.
string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(object IN LISTS objects)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object} OUTPUT_VARIABLE code
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump -d failed on ${object}")
  endif()
  string(REGEX MATCHALL "\t(f[a-z0-9]+)[ \t\n]" x87 "${code}")
  list(TRANSFORM x87 STRIP)
  list(REMOVE_DUPLICATES x87)
  list(REMOVE_ITEM x87 fld fldl flds fldz fld1 fst fstl fstp fstpl fstps fxch fabs fchs)
  if(x87)
    get_filename_component(name ${object} NAME)
    list(APPEND failures "x87 instructions in ${name}: ${x87}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${MODULE}:\n${text}")
endif()
message(STATUS "exports: ${exports}")
message(STATUS "imports: ${imports}")
