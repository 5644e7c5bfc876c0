#!/usr/bin/env bash
# Writes a route and its scenario for the layout check's route benchmark into FOLDER: a CSV line of
# N blocks (default 15) at 100 km/h, each with a signal that can show stop, protected by a stop
# beacon, an Sn alarm beacon, a beacon pair and a clear beacon, and 3 km on a lower limit of
# 300 m announced by a direct limit beacon: 2 N points, checked for the scenario's vehicle and a
# heavy one whose emergency brake is weaker than the Ps curves assume, so that some points fail at
# the top speeds and the check searches their edges.
#   bench/check-route.sh FOLDER [N]; ats-run check FOLDER/check-route.toml
set -euo pipefail
out=$1
n=${2:-15}
mkdir -p "$out"
{
  echo "; $n signals and $n lower limits for the layout check's route benchmark"
  echo "With Track"
  echo "0, .Limit 100"
  for ((i = 1; i <= n; i++)); do
    b=$((i * 6000))
    l=$((b + 3000))
    speed=$((45 + (i % 3) * 10))
    echo "$((b - 655)), .Beacon 11;-1;1;0, ; stop beacon: first stage to the signal"
    echo "$((b - 600)), .Beacon 0;-1;1;0, ; Sn alarm when the signal is at stop"
    echo "$((b - 400)), .Beacon 12;-1;1;0, ; the pair: second stage"
    echo "$((b - 390)), .Beacon 12;-1;1;0,"
    echo "$((b - 5)), .Beacon 13;-1;1;0, ; clear beacon"
    echo "$b, .Signal 4"
    echo "$((l - 580)), .Beacon 14;-1;1;90, ; 90 code window"
    echo "$((l - 570)), .Beacon 15;-1;1;$speed, ; $speed km/h from $((l - 15)) m"
    echo "$l, .Limit $speed"
    echo "$((l + 300)), .Limit 100"
  done
  echo "$(((n + 1) * 6000)), .Beacon 99;-1;0;0, ; the end of the line"
} > "$out/check-route.csv"
cat > "$out/check-route.toml" <<'TOML'
name = "A generated route for the layout check's route benchmark"

[vehicle]
brake_notches = 8
power_notches = 5
confirm_notch = 3
acceleration = [0.8, 1.4, 2.0, 2.6, 3.0]
deceleration = [0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0]
emergency_deceleration = 4.5
top_speed = 110

[route]
file = "check-route.csv"

[[check.vehicle]]
name = "heavy"
brake_notches = 8
power_notches = 5
confirm_notch = 3
acceleration = [0.5, 0.9, 1.3, 1.7, 2.0]
deceleration = [0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1, 2.4]
emergency_deceleration = 2.5
top_speed = 110
TOML
