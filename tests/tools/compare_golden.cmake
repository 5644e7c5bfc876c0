# Runs the runner on an example and compares what a person reads with the
# golden files: the event log and summary (standard output) with GOLDEN_LOG,
# when GOLDEN_SVG is given, the plot with it, and when GOLDEN_TIME_SVG is
# given, the plot across the clock (--plot-x time) with that. An intended
# change is taken over with scripts/update-golden.sh.
#   cmake -DRUNNER=<ats-run> -DSCENARIO=<example.toml> -DGOLDEN_LOG=<file>
#         [-DGOLDEN_SVG=<file>] [-DGOLDEN_TIME_SVG=<file>] -DWORK=<folder>
#         -P compare_golden.cmake
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${SCENARIO} NAME_WE)
set(args ${SCENARIO})
if(DEFINED GOLDEN_SVG)
  list(APPEND args --plot ${WORK}/${name}.svg)
endif()
execute_process(COMMAND ${RUNNER} ${args} RESULT_VARIABLE rc OUTPUT_FILE ${WORK}/${name}.log
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${RUNNER} ${args}: exit code ${rc}\n${err}")
endif()
if(DEFINED GOLDEN_TIME_SVG)
  set(args ${SCENARIO} -q --plot ${WORK}/${name}.time.svg --plot-x time)
  execute_process(COMMAND ${RUNNER} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${RUNNER} ${args}: exit code ${rc}\n${err}")
  endif()
endif()

set(pairs "${WORK}/${name}.log=${GOLDEN_LOG}")
if(DEFINED GOLDEN_SVG)
  list(APPEND pairs "${WORK}/${name}.svg=${GOLDEN_SVG}")
endif()
if(DEFINED GOLDEN_TIME_SVG)
  list(APPEND pairs "${WORK}/${name}.time.svg=${GOLDEN_TIME_SVG}")
endif()
set(failed "")
foreach(pair IN LISTS pairs)
  string(REPLACE "=" ";" files "${pair}")
  list(GET files 0 actual)
  list(GET files 1 golden)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${actual} ${golden} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    # The first lines of the difference, as they are.
    execute_process(COMMAND diff -u ${golden} ${actual} COMMAND head -n 60)
    string(APPEND failed "${actual} differs from ${golden}.\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}If the change is intended, run scripts/update-golden.sh and "
                      "review the golden files' diff.")
endif()
