# Runs CMD (a list); it must exit with 0, print nothing on standard error and
# print exactly the contents of GOLDEN on standard output.
execute_process(COMMAND ${CMD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "exit code ${rc}\nstderr:\n${err}")
endif()
file(READ ${GOLDEN} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the output differs from ${GOLDEN} (scripts/update-golden.sh rewrites it):\n${out}")
endif()
