# Golden files: what a person reads (event logs, summaries, plots, listings,
# reports) and the output hash, kept in tests/golden/ and compared by one
# script. Every test that compares with one carries the label "golden";
# `ATS_UPDATE_GOLDEN=1 ctest -L golden` (scripts/update-golden.sh) rewrites
# them from the outputs of the build.
set(ATS_GOLDEN_DIR ${CMAKE_CURRENT_LIST_DIR})

# ats_add_golden_test(<name> COMMAND <program> <arguments>... WORKDIR <folder>
#                     [GOLDEN <file>] [FILES <written>=<golden>...]
#                     [EXPECT_RC <rc>] [NO_STDERR] [COMPARE_ONLY] [PAGE_DATA [STRIP_DELTAS]]
#                     [LABELS <label>...]):
# runs the command in WORKDIR and compares its standard output with GOLDEN and
# each file it writes (relative to WORKDIR) with its golden file.
# COMPARE_ONLY: the test compares only, even when the golden files are
# rewritten, and has no "golden" label (the same file as seen by another
# build, such as the Windows runner under Wine). PAGE_DATA: the files are
# report pages, compared by their data block (STRIP_DELTAS: without the
# delta-coded columns).
function(ats_add_golden_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_STDERR;COMPARE_ONLY;PAGE_DATA;STRIP_DELTAS" "WORKDIR;GOLDEN;EXPECT_RC"
                        "COMMAND;FILES;LABELS")
  if(NOT DEFINED arg_EXPECT_RC)
    set(arg_EXPECT_RC 0)
  endif()
  set(labels ${arg_LABELS})
  if(NOT arg_COMPARE_ONLY)
    list(APPEND labels golden)
  endif()
  # Quoted, so that the lists reach the script whole.
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} "-DCMD=${arg_COMMAND}" "-DWORKDIR=${arg_WORKDIR}"
      "-DGOLDEN=${arg_GOLDEN}" "-DFILES=${arg_FILES}" -DEXPECT_RC=${arg_EXPECT_RC}
      -DNO_STDERR=${arg_NO_STDERR} -DCOMPARE_ONLY=${arg_COMPARE_ONLY}
      -DPAGE_DATA=${arg_PAGE_DATA} -DSTRIP_DELTAS=${arg_STRIP_DELTAS}
      -P ${ATS_GOLDEN_DIR}/compare_golden.cmake)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
endfunction()

# ats_discover_gtests(<target> [<filter>]): the GoogleTest program's tests,
# discovered by CTest; those matching the filter compare with golden files
# themselves (and rewrite them under ATS_UPDATE_GOLDEN), and carry the label.
function(ats_discover_gtests target)
  if(ARGC GREATER 1)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARGV1}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARGV1}"
                         PROPERTIES LABELS golden)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
