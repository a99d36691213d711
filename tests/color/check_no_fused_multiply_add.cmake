# Fails if the module's own code contains a fused multiply-add, scalar or vector, on AArch64
# (fmadd, fmsub, fnmadd, fnmsub, fmla, fmls, and SVE's forms) or x86 (FMA3 and FMA4). A fused
# multiply-add rounds once where the stages round twice, so it would change packets' last bits;
# -ffp-contract=off must reach every object of every target.
# Arguments: -DOBJDUMP=objdump -DOBJECTS=a.o|b.o|...
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" objects "${OBJECTS}")
set(failures)
set(instructions 0)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object} OUTPUT_VARIABLE code
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump -d failed on ${object}")
  endif()
  # "  address:<TAB>mnemonic<TAB>operands" (GNU objdump) or "  address:<SPACES><TAB>mnemonic..."
  # (llvm-objdump, which the clang builds use)
  string(REGEX MATCHALL ":[ ]*\t[a-z][a-z0-9.]*" mnemonics "${code}")
  list(LENGTH mnemonics count)
  math(EXPR instructions "${instructions} + ${count}")
  list(TRANSFORM mnemonics REPLACE "^:[ ]*\t" "")
  list(FILTER mnemonics INCLUDE REGEX "^(fn?m(add|sub|la|ls|ad|sb)|vfn?m(add|sub).*)$")
  list(REMOVE_DUPLICATES mnemonics)
  if(mnemonics)
    get_filename_component(name ${object} NAME)
    list(JOIN mnemonics ", " found)
    list(APPEND failures "${name}: ${found}")
  endif()
endforeach()
if(instructions EQUAL 0)
  message(FATAL_ERROR "no instructions found in ${OBJECTS}")
endif()
if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "fused multiply-add in the module:\n  ${text}")
endif()
message(STATUS "${instructions} instructions, no fused multiply-add")
