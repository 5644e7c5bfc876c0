# Runs a command and compares what it prints on standard output, and the
# files it writes, byte for byte with their golden files, CR LF line ends read
# as LF; its exit code must be EXPECT_RC. With the environment variable
# ATS_UPDATE_GOLDEN set it writes the golden files instead, unless
# COMPARE_ONLY is set (a second platform's copy of a golden file, which the
# first one writes).
#   cmake "-DCMD=<program>;<arguments>" -DWORKDIR=<folder> [-DEXPECT_RC=<rc>]
#         [-DGOLDEN=<file>] ["-DFILES=<written>=<golden>;..."] [-DNO_STDERR=ON]
#         [-DCOMPARE_ONLY=ON] -P compare_golden.cmake
# <written> is relative to WORKDIR. NO_STDERR: standard error must be empty.
if(NOT EXPECT_RC)
  set(EXPECT_RC 0)
endif()
file(MAKE_DIRECTORY ${WORKDIR})
execute_process(COMMAND ${CMD} WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL EXPECT_RC)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_RC}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NO_STDERR AND NOT err STREQUAL "")
  message(FATAL_ERROR "standard error is not empty:\n${err}")
endif()

set(pairs "")
if(GOLDEN)
  list(APPEND pairs "=${GOLDEN}")
endif()
list(APPEND pairs ${FILES})
set(failed "")
foreach(pair IN LISTS pairs)
  string(REGEX REPLACE "=.*$" "" written "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" golden "${pair}")
  if(written STREQUAL "")
    set(actual "${out}")
    set(what "standard output")
  else()
    file(READ ${WORKDIR}/${written} actual)
    set(what "${WORKDIR}/${written}")
  endif()
  string(REPLACE "\r\n" "\n" actual "${actual}")
  if(DEFINED ENV{ATS_UPDATE_GOLDEN} AND NOT COMPARE_ONLY)
    file(WRITE ${golden} "${actual}")
    message(STATUS "wrote ${golden}")
    continue()
  endif()
  file(READ ${golden} expected)
  if(NOT actual STREQUAL expected)
    # The first lines of the difference, as they are.
    get_filename_component(name ${golden} NAME)
    file(WRITE ${WORKDIR}/${name}.actual "${actual}")
    execute_process(COMMAND diff -u ${golden} ${WORKDIR}/${name}.actual COMMAND head -n 60)
    string(APPEND failed "${what} differs from ${golden}.\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}If the change is intended, run scripts/update-golden.sh and "
                      "review the golden files' diff.")
endif()
