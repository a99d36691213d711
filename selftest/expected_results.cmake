# Builds the Linux module on the build machine (its own CMake build, configured once, then kept
# up to date by its own build tool), plays slidepack-selftest's jobs through it, and writes
# OUTPUT, the header of expected outcomes and packet digests the Windows self-test is compiled
# with. OUTPUT is rewritten only when it changes, so an unchanged module rebuilds nothing.
# Arguments: -DSOURCE_DIR= -DHOST_DIR= -DOUTPUT= -DGENERATOR= -DC_COMPILER= -DCXX_COMPILER=
#            -DJOBS= -DWARNINGS_AS_ERRORS=ON|OFF
cmake_minimum_required(VERSION 3.25)

# The host build must see nothing of the cross build: no toolchain file, no compiler or flags
# from the environment.
set(clean_env ${CMAKE_COMMAND} -E env --unset=CMAKE_TOOLCHAIN_FILE --unset=CC --unset=CXX
              --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS)
if(NOT EXISTS ${HOST_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${clean_env} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${HOST_DIR} -G ${GENERATOR}
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${C_COMPILER}
            -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DSLIDEPACK_BUILD_TESTS=OFF
            -DSLIDEPACK_BUILD_TOOLS=OFF -DSLIDEPACK_BUILD_BENCHMARKS=OFF
            -DSLIDEPACK_BUILD_FUZZERS=OFF -DSLIDEPACK_INSTALL=OFF
            -DSLIDEPACK_WARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${HOST_DIR}/CMakeCache.txt)
    message(FATAL_ERROR "configuring the Linux module in ${HOST_DIR} failed:\n${log}")
  endif()
endif()
execute_process(
  COMMAND ${clean_env} ${CMAKE_COMMAND} --build ${HOST_DIR} --target slidepack_selftest_results
          -j ${JOBS}
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the Linux module in ${HOST_DIR} failed:\n${log}")
endif()

set(results ${HOST_DIR}/selftest-results)
file(REMOVE_RECURSE ${results})
file(MAKE_DIRECTORY ${results})
execute_process(COMMAND ${HOST_DIR}/selftest/slidepack_selftest_results ${results}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "slidepack_selftest_results failed (${status})")
endif()

file(READ ${results}/selftest_expected.h.in header)
string(REGEX MATCHALL "@SHA256:[A-Za-z0-9_.-]+@" marks "${header}")
if(NOT marks)
  message(FATAL_ERROR "${results}/selftest_expected.h.in names no packet")
endif()
foreach(mark IN LISTS marks)
  string(REGEX REPLACE "^@SHA256:(.*)@$" "\\1" name "${mark}")
  file(SHA256 ${results}/${name} digest)
  string(REPLACE "${mark}" "${digest}" header "${header}")
endforeach()

set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL header)
  file(WRITE ${OUTPUT}.tmp "${header}")
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
endif()
