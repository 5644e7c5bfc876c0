# Plays one scenario twice: with the Linux runner and library, and with the
# Windows runner and DLL under Wine. The two frame traces must be the same
# byte for byte. Arguments (-D): EMULATOR, WINDOWS_RUNNER, DLL, LINUX_RUNNER,
# LIBRARY, SCENARIO, WORK (a folder for the traces, kept for inspection).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

foreach(side linux windows)
  if(side STREQUAL linux)
    set(command ${LINUX_RUNNER} ${SCENARIO} --library ${LIBRARY})
  else()
    set(command ${EMULATOR} ${WINDOWS_RUNNER} ${SCENARIO} --library ${DLL})
  endif()
  execute_process(COMMAND ${command} --quiet --trace ${WORK}/${side}.csv
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ${side} runner failed (${rc}):\n${out}${err}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/linux.csv ${WORK}/windows.csv
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the traces differ: ${WORK}/linux.csv ${WORK}/windows.csv")
endif()
