# Sourced by the test scripts: runs CTest and keeps its counts, so that
# scripts/test.sh can close with the sum over every stage. The counts go to
# the file named by ATS_RESULTS, when set, one line per stage:
#   counts <passed> <failed> <skipped>
#   note <text>          (printed above the closing line)

# ats_ctest <ctest arguments...>: runs CTest with its output shown, records
# its counts and returns its exit status. CTest's closing line gives the
# total and the failures (tests that could not start included); its list of
# tests that did not run gives the skipped ones (GoogleTest's skips among
# them), which that line counts as passed, and the disabled ones, which it
# leaves out.
ats_ctest() {
  local log status
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  local summary total failed skipped disabled notrun
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ -z $summary ]]; then
    # CTest stopped before running anything (or found no tests).
    if grep -q 'No tests were found' "$log"; then
      ats_record_counts 0 0 0
    else
      ats_record_note "ctest $* ended without a summary"
      ats_record_counts 0 1 0
      status=1
    fi
    rm -f "$log"
    return $status
  fi
  total=$(awk '{print $NF}' <<<"$summary")
  failed=$(awk '{print $4}' <<<"$summary")
  notrun=$(sed -n '/^The following tests did not run:/,/^$/p' "$log")
  skipped=$(grep -c '(Skipped)$' <<<"$notrun" || true)
  disabled=$(grep -c '(Disabled)$' <<<"$notrun" || true)
  rm -f "$log"
  ats_record_counts $(( total - failed - skipped )) "$failed" $(( skipped + disabled ))
  return $status
}

ats_record_counts() {
  [[ -n ${ATS_RESULTS:-} ]] && echo "counts $1 $2 $3" >>"$ATS_RESULTS"
  return 0
}

ats_record_note() {
  [[ -n ${ATS_RESULTS:-} ]] && echo "note $*" >>"$ATS_RESULTS"
  return 0
}
