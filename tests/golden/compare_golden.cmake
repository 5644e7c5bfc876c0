# Runs CMD (a list) in WORKDIR and compares its standard output, with CR LF
# line ends read as LF, byte for byte with the file GOLDEN; the exit code must
# be EXPECT_RC. With the environment variable ATS_UPDATE_GOLDEN set it writes
# GOLDEN instead (scripts/update-golden.sh). With FILE_OUT and FILE_GOLDEN the
# file FILE_OUT (relative to WORKDIR) that the command writes is compared with
# FILE_GOLDEN, or written to it, the same way.
execute_process(COMMAND ${CMD} WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL EXPECT_RC)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_RC}\nstdout:\n${out}\nstderr:\n${err}")
endif()
string(REPLACE "\r\n" "\n" out "${out}")
set(pairs "${GOLDEN}")
if(DEFINED FILE_OUT)
  file(READ ${WORKDIR}/${FILE_OUT} written)
  string(REPLACE "\r\n" "\n" written "${written}")
  list(APPEND pairs ${FILE_GOLDEN})
endif()
foreach(golden IN LISTS pairs)
  if(golden STREQUAL GOLDEN)
    set(actual "${out}")
  else()
    set(actual "${written}")
  endif()
  if(DEFINED ENV{ATS_UPDATE_GOLDEN})
    file(WRITE ${golden} "${actual}")
    message(STATUS "wrote ${golden}")
  else()
    file(READ ${golden} expected)
    if(NOT actual STREQUAL expected AND golden STREQUAL GOLDEN)
      message(FATAL_ERROR "the output differs from ${golden}:\n${actual}")
    elseif(NOT actual STREQUAL expected)
      message(FATAL_ERROR "${WORKDIR}/${FILE_OUT} differs from ${golden}")
    endif()
  endif()
endforeach()
