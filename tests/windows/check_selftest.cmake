# slidepack-selftest.exe as shipped: it imports from KERNEL32.dll and msvcrt.dll alone and carries
# no debug information; alone in a folder it refuses to run, even with a slidepack.dll in the
# working folder and on the search path; beside the DLL it passes.
# Arguments: -DSELFTEST=exe -DDLL=dll -DOBJDUMP=objdump -DEMULATOR=wine-run.sh -DWORK=dir
cmake_minimum_required(VERSION 3.25)
set(failures)

execute_process(COMMAND ${OBJDUMP} -p -h ${SELFTEST} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p -h failed on ${SELFTEST}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
list(SORT imports CASE INSENSITIVE)
if(NOT imports STREQUAL "KERNEL32.dll;msvcrt.dll")
  list(APPEND failures "imports from '${imports}', expected 'KERNEL32.dll;msvcrt.dll'")
endif()
if(listing MATCHES "\n +[0-9]+ +(\\.debug[^ ]*)")
  list(APPEND failures "debug information (${CMAKE_MATCH_1}): it would carry the build folder")
endif()

# run NAME EXPECTED-STATUS REGEX: runs the copy in WORK/NAME from WORK/elsewhere.
function(run name expected regex)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "WINEPATH=Z:${WORK}/elsewhere"
                          ${EMULATOR} ${WORK}/${name}/slidepack-selftest.exe
                  WORKING_DIRECTORY ${WORK}/elsewhere
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  message(STATUS "${name}: exit ${status}\n${output}")
  if(NOT status EQUAL expected OR NOT output MATCHES "${regex}")
    list(APPEND failures "${name}: exit ${status}, expected ${expected} and '${regex}':\n${output}${errors}")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/alone ${WORK}/elsewhere)
file(COPY ${SELFTEST} DESTINATION ${WORK}/alone)
file(COPY ${DLL} DESTINATION ${WORK}/elsewhere)
run(alone 2 "FAIL: cannot load [^\n]*alone.slidepack\\.dll")
file(COPY ${DLL} DESTINATION ${WORK}/alone)
run(alone 0 "\nslidepack-selftest: PASS: ")

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${SELFTEST}:\n${text}")
endif()
