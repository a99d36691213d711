# Fails unless the shared library's dynamic symbol table defines exactly the twelve exports.
set(expected
    AllocatePackager DeallocatePackager DllMain ResMgrDownloadMediaSignatures
    ResMgrDownloadResources ResMgrDownloadSliders ResMgrGetMediaSignaturesPacket
    ResMgrGetMediaSignaturesPacketSize ResMgrGetResourcePacket ResMgrGetResourcePacketSize
    ResMgrGetSliderPacket ResMgrGetSliderPacketSize)
execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  # "address type name[@version]"; version nodes (type A) are bookkeeping, not exports.
  if(line MATCHES "^[0-9a-fA-F]* +([A-Za-z]) +([^@ ]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND found ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\n  expected: ${expected}\n  found:    ${found}")
endif()
message(STATUS "exports: ${found}")
