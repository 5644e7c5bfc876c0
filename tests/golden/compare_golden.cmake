# Runs a command and compares what it prints on standard output, and the
# files it writes, byte for byte with their golden files, CR LF line ends read
# as LF; its exit code must be EXPECT_RC. With the environment variable
# ATS_UPDATE_GOLDEN set it writes the golden files instead, unless
# COMPARE_ONLY is set (a second platform's copy of a golden file, which the
# first one writes).
#   cmake "-DCMD=<program>;<arguments>" -DWORKDIR=<folder> [-DEXPECT_RC=<rc>]
#         [-DGOLDEN=<file>] ["-DFILES=<written>=<golden>;..."] [-DNO_STDERR=ON]
#         [-DCOMPARE_ONLY=ON] [-DPAGE_DATA=ON [-DSTRIP_DELTAS=ON]] -P compare_golden.cmake
# <written> is relative to WORKDIR. NO_STDERR: standard error must be empty.
# PAGE_DATA: the written files are report pages, and only their data block
# (the JSON between their data tags) is compared, not the inlined charting
# library; STRIP_DELTAS leaves the delta-coded columns out of it (their traces
# are guarded by other golden files).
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

# The data block of the report page `text`, into `var`.
function(page_data text var)
  set(open "<script type=\"application/json\" id=\"ats-data\">\n")
  string(FIND "${text}" "${open}" from)
  if(from LESS 0)
    message(FATAL_ERROR "the report page has no data block")
  endif()
  string(LENGTH "${open}" length)
  math(EXPR from "${from} + ${length}")
  string(SUBSTRING "${text}" ${from} -1 data)
  string(FIND "${data}" "</script>" to)
  string(SUBSTRING "${data}" 0 ${to} data)
  if(STRIP_DELTAS)
    string(REGEX REPLACE "\"deltas\":\"[^\"]*\"" "\"deltas\":\"...\"" data "${data}")
  endif()
  set(${var} "${data}" PARENT_SCOPE)
endfunction()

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
    if(PAGE_DATA)
      page_data("${actual}" actual)
      set(what "the data block of ${what}")
    endif()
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
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual "${actual}")
    execute_process(COMMAND diff -u ${golden} ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual COMMAND head -n 60)
    string(APPEND failed "${what} differs from ${golden}.\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}If the change is intended, run scripts/update-golden.sh and "
                      "review the golden files' diff.")
endif()
