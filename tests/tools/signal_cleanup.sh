#!/usr/bin/env bash
# Stops a long run of ats-run with a signal and checks that it ends with
# 128 + the signal, leaves no private folder and no partial output behind.
#   signal_cleanup.sh <ats-run> <INT|TERM> <expected exit code>
set -uo pipefail
runner=$1 signal=$2 expected=$3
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
TOML
TMPDIR="$work/tmp" "$runner" -q "$work/long.toml" --trace "$work/out.csv" >/dev/null 2>"$work/err" &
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
[[ ! -e "$work/out.csv" ]] || { echo "partial trace left behind"; exit 1; }
grep -q "stopped by signal" "$work/err" || { echo "no message:"; cat "$work/err"; exit 1; }
echo "ok: exit $rc, nothing left behind"
