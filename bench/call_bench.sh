#!/usr/bin/env bash
# Benchmark of whole calls: runs N successful calls of tkz98 against tkzline
# on a pseudo-terminal, each with the virtual clock started a few seconds
# wrong, the simulator at real-time priority where the host allows it, and
# prints for every call
#   - the clock's error after the run (clock - service), in milliseconds;
#   - how late the simulator wrote the mark (the line end at which tkz98
#     set the clock), and tkz98's own share of the error: from the mark's
#     write to its clock read, which is the error less the simulator's share;
#   - the CPU time of the run as a share of its wall time;
#   - the pauses between the characters of the modem commands (60 ms each);
# with the simulator on a processor of its own where there are two or more;
# and then the figures of the series beside their goals.
#
#   bench/call_bench.sh [--load | --both] [N]
#     (default: N = 30 calls on an idle machine; --load: under a full CPU
#      load that the script starts and stops itself, stress-ng --cpu <cores>
#      when installed, else as many busy loops; --both: both series, side by
#      side.  Build first: cmake --build build.  TKZ_BENCH_BIN names another
#      directory of programs, e.g. an older build to compare with.)
set -euo pipefail
cd "$(dirname "$0")/.."
series=idle
case "${1:-}" in
  --load) series=load; shift ;;
  --both) series="idle load"; shift ;;
esac
calls=${1:-30}
bin=${TKZ_BENCH_BIN:-build/bin}
[ -x "$bin/tkz98" ] && [ -x "$bin/tkzline" ] || { echo "build first: cmake --build build" >&2; exit 1; }

work=$(mktemp -d)
load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap 'stop_load; rm -rf "$work"' EXIT
cp "$bin/tkz98" "$work/tkz98"

# The simulator gets a processor of its own, away from tkz98's: sharing one,
# every wake-up of tkz98 would switch from the simulator's address space and
# be charged to tkz98, and the simulator's spinning at real-time priority
# would delay it.  A real modem is no process on the machine.
sim_cpus=() tkz_cpus=()
cores=$(nproc)
if [ "$cores" -ge 2 ]; then
  sim_cpus=(taskset -c "$((cores - 1))")
  tkz_cpus=(taskset -c "0-$((cores - 2))")
fi

start_load() {
  local cores
  cores=$(nproc)
  if command -v stress-ng >/dev/null; then
    stress-ng --cpu "$cores" --quiet >/dev/null 2>&1 &
    load_pids+=($!)
    echo "load: stress-ng --cpu $cores"
  else
    for _ in $(seq "$cores"); do
      sh -c 'while :; do :; done' &
      load_pids+=($!)
    done
    echo "load: $cores busy loops (stress-ng is not installed)"
  fi
  sleep 1
}

# run_series NAME: N calls; their figures go to $work/NAME.
run_series() {
  local name=$1
  : >"$work/$name"
  : >"$work/$name.pauses"
  [ "$name" = load ] && start_load
  echo "--- $name: $calls calls"
  for i in $(seq "$calls"); do
    rm -f "$work/tkz98.HIS" "$work/modem"
    # Start between 5 s slow and 5 s fast, a different error each call.
    local start_error=$(( (i * 2654435761 % 10000001) - 5000000 ))
    echo "$start_error" >"$work/clock"
    "${sim_cpus[@]}" "$bin/tkzline" --realtime --once --verbose --link "$work/modem" >"$work/line.out" 2>"$work/trace" &
    local line_pid=$!
    for _ in $(seq 200); do [ -e "$work/modem" ] && break; sleep 0.01; done
    TIMEFORMAT='%R %U %S'
    { time TKZ_PORT="$work/modem" TKZ_CLOCK="file:$work/clock" "${tkz_cpus[@]}" "$work/tkz98" B L0471234567 >/dev/null; } 2>"$work/time"
    wait "$line_pid" || true
    grep -q "no real-time priority" "$work/trace" && echo "note: $(grep -m1 "no real-time priority" "$work/trace")"
    local wall user sys error late
    read -r wall user sys <"$work/time"
    error=$(cat "$work/clock")
    # The mark is the last time line's end before BYE.
    late=$(awk '/ >> B/ { print mark; exit } /line ends late us:/ { sub(/.*line ends late us:/, ""); sub(/\).*/, ""); n = split($0, v, " "); mark = v[n] }' "$work/trace")
    # The pauses inside the modem commands up to the dial (60 ms each; a
    # longer one is the gap since the command before).
    awk '/ >> CONNECT| << [0-9]*\\r$/ && dialled { exit }
         / >> ATD/ { dialled = 1 }
         / >> / { sub(/.*pauses ms: /, ""); sub(/\).*/, ""); n = split($0, v, " ")
                  for (k = 1; k <= n; ++k) if (v[k] != "-" && v[k] < 200) print v[k] }' "$work/trace" >>"$work/$name.pauses"
    echo "$error ${late:-0} $wall $user $sys" >>"$work/$name"
    awk -v n="$i" -v e="$error" -v s="$start_error" -v l="${late:-0}" -v w="$wall" -v u="$user" -v y="$sys" \
      'BEGIN { printf "call %2d: started %+.3f s, error %+.3f ms, mark written %.3f ms late, tkz98 %.3f ms, cpu %.2f %%, %.1f s\n",
               n, s / 1e6, e / 1e3, l / 1e3, -(e + l) / 1e3, 100 * (u + y) / w, w }'
  done
  [ "$name" = load ] && stop_load
  return 0
}

for name in $series; do run_series "$name"; done

# figures NAME: one line of values, in the order of the rows below.
figures() {
  local name=$1
  local abs_error own_error share
  median() { sort -g | awk '{ v[NR] = $1 } END { print NR == 0 ? 0 : (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
  maximum() { sort -g | tail -1; }
  abs_error=$(awk '{ e = $1 < 0 ? -$1 : $1; print e / 1000 }' "$work/$name")
  own_error=$(awk '{ e = $1 + $2; e = e < 0 ? -e : e; print e / 1000 }' "$work/$name")
  share=$(awk '{ print -($1 + $2) / 1000 }' "$work/$name")
  late=$(awk '{ print $2 / 1000 }' "$work/$name")
  echo "$(echo "$own_error" | median) $(echo "$own_error" | maximum) $(echo "$share" | median)" \
       "$(echo "$abs_error" | median) $(echo "$abs_error" | maximum) $(echo "$late" | median) $(echo "$late" | maximum)" \
       "$(awk '{ w += $3; c += $4 + $5 } END { print 100 * c / w }' "$work/$name")" \
       "$(sort -g "$work/$name.pauses" | head -1) $(median <"$work/$name.pauses") $(maximum <"$work/$name.pauses")" \
       "$(awk '$1 >= 57 && $1 <= 63 { n++ } END { print NR == 0 ? 0 : 100 * n / NR }' "$work/$name.pauses")"
}

echo
printf "%-44s" "figure (goal)"
for name in $series; do printf "%16s" "$name"; done
echo
declare -A row
for name in $series; do row[$name]=$(figures "$name"); done
rows=(
  "1#tkz98's |error| median ms (<= 0.10)#%.3f"
  "2#tkz98's |error| max ms (<= 0.30)#%.3f"
  "3#tkz98's share mark write to read ms (<= 0.050)#%.3f"
  "4#|error| with the simulator's, median ms#%.3f"
  "5#  max ms#%.3f"
  "6#mark written late, median ms#%.3f"
  "7#  max ms#%.3f"
  "8#cpu / wall % (<= 0.3)#%.2f"
  "9#pause of 60 ms, min ms (>= 57)#%.0f"
  "10#  median ms#%.0f"
  "11#  max ms (<= 63)#%.0f"
  "12#  within 57..63 ms, % of pauses#%.1f"
)
for r in "${rows[@]}"; do
  IFS='#' read -r column label form <<<"$r"
  printf "%-44s" "$label"
  for name in $series; do
    value=$(echo "${row[$name]}" | awk -v c="$column" '{ print $c }')
    printf "%16s" "$(printf "$form" "$value")"
  done
  echo
done
