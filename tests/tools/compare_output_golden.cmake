# Runs CMD (a list) in WORKDIR and compares its standard output, with CR LF
# line ends read as LF, byte for byte with the file GOLDEN; the exit code must
# be EXPECT_RC. With the environment variable ATS_UPDATE_GOLDEN set it writes
# GOLDEN instead (scripts/update-golden.sh).
execute_process(COMMAND ${CMD} WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL EXPECT_RC)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_RC}\nstdout:\n${out}\nstderr:\n${err}")
endif()
string(REPLACE "\r\n" "\n" out "${out}")
if(DEFINED ENV{ATS_UPDATE_GOLDEN})
  file(WRITE ${GOLDEN} "${out}")
  message(STATUS "wrote ${GOLDEN}")
  return()
endif()
file(READ ${GOLDEN} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the output differs from ${GOLDEN}:\n${out}")
endif()
