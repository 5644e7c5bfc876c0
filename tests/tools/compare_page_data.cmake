# Runs CMD (a list) in WORKDIR, which writes the report page PAGE, and compares
# the page's data block (the JSON between its data tags) with the file GOLDEN;
# the exit code must be EXPECT_RC. With STRIP_DELTAS the delta-coded columns
# are left out of the comparison (their traces are guarded elsewhere). With the
# environment variable ATS_UPDATE_GOLDEN set it writes GOLDEN instead.
execute_process(COMMAND ${CMD} WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL EXPECT_RC)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_RC}\nstdout:\n${out}\nstderr:\n${err}")
endif()
file(READ ${WORKDIR}/${PAGE} page)
set(open "<script type=\"application/json\" id=\"ats-data\">\n")
string(FIND "${page}" "${open}" from)
if(from LESS 0)
  message(FATAL_ERROR "${WORKDIR}/${PAGE} has no data block")
endif()
string(LENGTH "${open}" length)
math(EXPR from "${from} + ${length}")
string(SUBSTRING "${page}" ${from} -1 data)
string(FIND "${data}" "</script>" to)
string(SUBSTRING "${data}" 0 ${to} data)
if(STRIP_DELTAS)
  string(REGEX REPLACE "\"deltas\":\"[^\"]*\"" "\"deltas\":\"...\"" data "${data}")
endif()
if(DEFINED ENV{ATS_UPDATE_GOLDEN})
  file(WRITE ${GOLDEN} "${data}")
  message(STATUS "wrote ${GOLDEN}")
else()
  file(READ ${GOLDEN} expected)
  if(NOT data STREQUAL expected)
    file(WRITE ${WORKDIR}/${PAGE}.json "${data}")
    message(FATAL_ERROR "the data block of ${WORKDIR}/${PAGE} (${WORKDIR}/${PAGE}.json) differs from ${GOLDEN}")
  endif()
endif()
