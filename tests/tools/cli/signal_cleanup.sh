#!/usr/bin/env bash
# Stops a long run of ats-run with a signal and checks that it ends with
# 128 + the signal, leaves no private folder and no partial output behind;
# with "check", a long layout check on two workers instead.
#   signal_cleanup.sh <ats-run> <INT|TERM> <expected exit code> [check]
set -uo pipefail
runner=$1 signal=$2 expected=$3 mode=${4:-run}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
cat > "$work/long.toml" <<'TOML'
[vehicle]
brake_notches = 2
power_notches = 2
acceleration = [1.0, 2.0]
deceleration = [1.0, 2.0]
emergency_deceleration = 5.0
top_speed = 50
[start]
speed = 10
[run]
end_position = 10000000
limit_time = "500:00:00"
[[expect]]
stop_before = 200000
[check]
entry_distance = 100000
lowest_speed = 0.5
speed_step = 0.5
highest_speed = 1
TOML
if [[ $mode == check ]]; then
  TMPDIR="$work/tmp" "$runner" check "$work/long.toml" --jobs 2 >"$work/out.csv" 2>"$work/err" &
else
  TMPDIR="$work/tmp" "$runner" -q "$work/long.toml" --trace "$work/out.csv" >/dev/null 2>"$work/err" &
fi
pid=$!
# Wait for the private folder, so the signal comes during the run.
for _ in $(seq 100); do
  [[ -n $(ls -A "$work/tmp") ]] && break
  sleep 0.05
done
[[ -n $(ls -A "$work/tmp") ]] || { echo "no private folder appeared"; exit 1; }
kill "-$signal" "$pid"
wait "$pid"
rc=$?
[[ $rc -eq $expected ]] || { echo "exit code $rc, expected $expected"; cat "$work/err"; exit 1; }
[[ -z $(ls -A "$work/tmp") ]] || { echo "left behind:"; ls -R "$work/tmp"; exit 1; }
if [[ $mode == check ]]; then
  [[ ! -s "$work/out.csv" ]] || { echo "a report printed after the signal"; exit 1; }
else
  [[ ! -e "$work/out.csv" ]] || { echo "partial trace left behind"; exit 1; }
fi
grep -q "stopped by signal" "$work/err" || { echo "no message:"; cat "$work/err"; exit 1; }
echo "ok: exit $rc, nothing left behind"
