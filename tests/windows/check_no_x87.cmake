# Fails when the plug-in's own 32-bit object code computes with the x87 unit.
# Its extended precision rounds float and double expressions differently
# from SSE2, which the Linux build uses. Only exact operations are allowed:
# moves (the 32-bit calling convention returns float and double values in
# st(0), and loading or storing a value there changes nothing) and the sign
# operations fabs and fchs.
#   cmake -DOBJDUMP=<objdump> -DOBJECTS=<archive or objects> -P check_no_x87.cmake
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${OBJECTS}
  OUTPUT_VARIABLE code RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d failed on ${OBJECTS}")
endif()
# Instruction lines: "<address>:\t<mnemonic> <operands>".
string(REGEX MATCHALL "\n *[0-9a-f]+:\t+f[a-z0-9]*" insns "${code}")
set(exact fld flds fldl fldt fst fsts fstl fstp fstps fstpl fstpt fxch fldz fld1 fabs fchs)
set(bad "")
foreach(insn IN LISTS insns)
  string(REGEX REPLACE "^\n *[0-9a-f]+:\t+" "" mnemonic "${insn}")
  if(NOT mnemonic IN_LIST exact)
    list(APPEND bad ${mnemonic})
  endif()
endforeach()
if(bad)
  list(REMOVE_DUPLICATES bad)
  message(FATAL_ERROR "x87 arithmetic in the plug-in's code: ${bad}")
endif()
list(LENGTH insns count)
message(STATUS "${count} x87 instructions, all exact")
