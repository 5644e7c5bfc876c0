#!/usr/bin/env bash
# Prints a scenario for the layout check's benchmark: N red signals 3 km apart
# (default 100), each protected by a stop beacon, an Sn alarm beacon and a
# beacon pair, each an [[expect]] stop point, checked at 20 entry speeds
# (10 to 105 km/h).
#   bench/check-layout.sh [N] > layout.toml; ats-run check layout.toml
set -euo pipefail
n=${1:-100}
cat <<'TOML'
name = "Protected stop points for the layout check's benchmark"

[vehicle]
brake_notches = 8
power_notches = 5
confirm_notch = 3
acceleration = [0.8, 1.4, 2.0, 2.6, 3.0]
deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]
emergency_deceleration = 4.5
top_speed = 110

[driver]
stop_brake = 5

[check]
highest_speed = 105

[run]
end_time = "01:00:00"
TOML
for ((i = 1; i <= n; i++)); do
  p=$((i * 3000))
  printf '\n[[beacon]]\nposition = %d\ntype = 11\n' $((p - 655))
  printf '\n[[beacon]]\nposition = %d\ntype = 0\n' $((p - 600))
  printf '\n[[beacon]]\nposition = %d\ntype = 12\n' $((p - 400))
  printf '\n[[beacon]]\nposition = %d\ntype = 12\n' $((p - 390))
  printf '\n[[expect]]\nstop_before = %d\n' "$p"
done
