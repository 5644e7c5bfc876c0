# Runs a Windows test program under its emulator, or reports the test as
# skipped where the emulator cannot start at all: 32-bit Wine needs a kernel
# that runs 32-bit x86 programs, which some machines lack. The test sets
# SKIP_REGULAR_EXPRESSION to "SKIPPED: ".
#   cmake -DEMULATOR=<wine> -DPROGRAM=<program.exe> "-DARGS=<arg>;..." -P run_or_skip.cmake
execute_process(COMMAND ${EMULATOR} --version RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message("SKIPPED: ${EMULATOR} cannot run on this machine (${rc})")
  return()
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGS} failed: ${rc}")
endif()
