#!/usr/bin/env bash
# Benchmark of whole calls: runs N successful calls of tkz98 against tkzline
# on a pseudo-terminal, each with the virtual clock started a few seconds
# wrong, and prints
#   - the setting accuracy: median and maximum of |clock - service| after
#     the run, in milliseconds;
#   - the CPU time of a run as a share of its wall time;
#   - the wall time of a call from the first modem command to the hang-up.
#
#   bench/call_bench.sh [N]        (default 5; build first: cmake --build build)
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${1:-5}
bin=build/bin
[ -x "$bin/tkz98" ] && [ -x "$bin/tkzline" ] || { echo "build first: cmake --build build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/tkz98" "$work/tkz98"
: >"$work/results"

for i in $(seq "$calls"); do
  rm -f "$work/tkz98.HIS" "$work/modem"
  # Start between 5 s slow and 5 s fast, a different error each call.
  start_error=$(( (i * 2654435761 % 10000001) - 5000000 ))
  echo "$start_error" >"$work/clock"
  "$bin/tkzline" --once --verbose --link "$work/modem" >"$work/line.out" 2>"$work/trace" &
  line_pid=$!
  for _ in $(seq 200); do [ -e "$work/modem" ] && break; sleep 0.01; done
  TIMEFORMAT='%R %U %S'
  { time TKZ_PORT="$work/modem" TKZ_CLOCK="file:$work/clock" "$work/tkz98" B L0471234567 >/dev/null; } 2>"$work/time"
  wait "$line_pid" || true
  read -r wall user sys <"$work/time"
  error=$(cat "$work/clock")
  # From the first character the program sent to its closing the device.
  call=$(awk '/ >> / && !first { first = $1 } /closed the device/ { last = $1 } END { print last - first }' "$work/trace")
  echo "$error $wall $user $sys $call" >>"$work/results"
  awk -v n="$i" -v e="$error" -v s="$start_error" -v w="$wall" -v c="$call" \
    'BEGIN { printf "call %d: started %+.3f s, after %+.3f ms, run %.1f s wall, call %.1f s\n", n, s / 1e6, e / 1e3, w, c }'
done

errors=$(awk '{ e = $1 < 0 ? -$1 : $1; print e / 1000 }' "$work/results" | sort -g)
median=$(echo "$errors" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
max=$(echo "$errors" | tail -1)
awk -v median="$median" -v max="$max" '
  { wall += $2; cpu += $3 + $4; call += $5 }
  END {
    printf "calls                            %d\n", NR
    printf "accuracy median                  %.3f ms\n", median
    printf "accuracy max                     %.3f ms\n", max
    printf "cpu / wall                       %.1f %%\n", 100 * cpu / wall
    printf "call (first command to hang-up)  %.1f s mean\n", call / NR
  }' "$work/results"
