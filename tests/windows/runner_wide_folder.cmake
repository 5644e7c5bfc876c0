# The Windows runner in a folder named outside the ANSI code page, as a vehicle author installs
# it: the runner and the DLL in "車両/Ats/x64", the settings file and an empty log beside the DLL,
# the scenario in "車両". Given relative paths in wide characters, the runner finds the DLL beside
# itself, runs with the settings file beside it, appends to the log, writes its trace there, and
# checks the settings file and the DLL. Arguments (-D): EMULATOR, RUNNER, DLL, SCENARIO, WORK.
file(REMOVE_RECURSE ${WORK})
set(vehicle "車両")
set(folder ${WORK}/${vehicle}/Ats/x64)
file(MAKE_DIRECTORY ${folder})
file(COPY_FILE ${RUNNER} ${folder}/ats-run.exe)
file(COPY_FILE ${DLL} ${folder}/ats.dll)
file(COPY_FILE ${SCENARIO} ${WORK}/${vehicle}/シナリオ.toml)
file(WRITE ${folder}/ats.ini "[DATA]\r\nSnEnabled=yes\r\nPsdecelerate=2.6\r\nBarFullGauge=140\r\n")
file(WRITE ${folder}/ats.log "")

function(run expected_rc)
  execute_process(COMMAND ${EMULATOR} ${vehicle}/Ats/x64/ats-run.exe ${ARGN}
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "ats-run.exe ${ARGN}: exit code ${rc}, expected ${expected_rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no '${text}' in:\n${out}")
  endif()
endfunction()

run(0 ${vehicle}/シナリオ.toml --trace ${vehicle}/走行.csv)
# The default library is the one beside the runner, by its full Windows path.
expect("${vehicle}\\Ats\\x64\\ats.ini, read as the plug-in reads it")
expect("end: end position passed")
if(NOT EXISTS ${WORK}/${vehicle}/走行.csv)
  message(FATAL_ERROR "no trace written into ${WORK}/${vehicle}")
endif()
file(READ ${folder}/ats.log log)
string(FIND "${log}" "MALFORMED, \"yes\" is not a number and reads as 0: the Sn alarm is OFF" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the log beside the DLL did not grow by the run's load lines:\n${log}")
endif()

run(7 settings ${vehicle}/Ats/x64/ats.ini)
expect("settings      ${vehicle}/Ats/x64/ats.ini")
expect("SnEnabled     0 (from the file): MALFORMED")

run(7 inspect ${vehicle}/Ats/x64/ats.dll --host other-x64)
expect("library       ${vehicle}/Ats/x64/ats.dll")
expect("version       0x20000 (131072), reported by a private copy loaded here")
