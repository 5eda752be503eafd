#!/usr/bin/env bash
# Benchmark of the samples a call hands to a time daemon, beside the floor:
# runs N calls of tkz98 with TKZ_REFCLOCK against tkzline on a
# pseudo-terminal, its socket taken by a stand-in for the daemon
# (bench/sock_sink.cpp), and after each call lets the floor reader
# (bench/floor_reader.cpp: one blocking read that returns at the line's CR,
# nothing else) time as many time lines of the same simulator in the same
# conditions.  The service keeps the host's time and the virtual clock
# reads real time, so a sample's offset is how late its clock reading was:
# tkz98's own share of it is the offset, less how late the simulator wrote
# the CR (its own record in its trace), as the floor reader's share is its
# read's time less the same record.  It prints every call's samples and
# then, over all of them, the median and the 90th percentile of tkz98's
# share beside the floor reader's.  Goal: tkz98's median within 0.1 ms of
# the floor's.
#
# The simulator runs at real-time priority (where the host allows it) on
# the least busy processor, tkz98 and the floor reader on the others; the
# floor reader takes a real-time priority for its waits where tkz98 takes
# one for its wait for a mark.
#
#   bench/refclock_bench.sh [N [MARKS]]
#     (default: N = 3 calls of MARKS = 16 samples.  Build first: cmake
#      --build build.)
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${1:-3}
marks=${2:-16}
bin=build/bin
tools=build/bench
for program in "$bin/tkz98" "$bin/tkzline" "$tools/floor_reader" "$tools/sock_sink"; do
  [ -x "$program" ] || { echo "build first: cmake --build build ($program is missing)" >&2; exit 1; }
done
tools=$(cd "$tools" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/tkz98" "$work/tkz98"
export TZ=UTC

cores=$(nproc)
sim_cpu=""
others_cpus=""
if [ "$cores" -ge 2 ]; then
  sim_cpu=$(awk '/^cpu[0-9]/ { print substr($1, 4), $5 }' /proc/stat | sort -k2 -g -r | head -1 | cut -d' ' -f1)
  others_cpus=$(seq 0 $((cores - 1)) | grep -vx "$sim_cpu" | paste -sd, -)
fi
on_sim() { if [ -n "$sim_cpu" ]; then taskset -c "$sim_cpu" "$@"; else "$@"; fi; }
on_others() { if [ -n "$others_cpus" ]; then taskset -c "$others_cpus" "$@"; else "$@"; fi; }
floor_priority=()
if nm -D "$bin/tkz98" 2>/dev/null | grep -w sched_setscheduler >/dev/null; then floor_priority=(--realtime); fi

# shellcheck source=bench_common.sh
source bench/bench_common.sh
# The simulator's record of how late it wrote each time line's CR, by the
# line's HHMMSS.
lateness() {
  awk '/line ends late us:/ { s = $0; sub(/.* << /, "", s); gsub(/^(\\[rn])+/, "", s)
                              l = $0; sub(/.*line ends late us:/, "", l); sub(/\).*/, "", l); n = split(l, v, " ")
                              print substr(s, 1, 6), v[n] }' "$1"
}

: >"$work/shares"
: >"$work/floor_shares"
echo "tkz98: $bin/tkz98; simulator on processor ${sim_cpu:-(the only one)}, tkz98 and the floor reader on ${others_cpus:-the same}"
for i in $(seq "$calls"); do
  echo 0 >"$work/clock"
  rm -f "$work/tkz98.HIS" "$work/tkz98.LOG"
  on_others "$tools/sock_sink" "$work/refclock.sock" "$marks" 90 >"$work/samples" &
  sink_pid=$!
  for _ in $(seq 200); do [ -S "$work/refclock.sock" ] && break; sleep 0.01; done
  start_line trace
  TKZ_PORT="$work/modem" TKZ_CLOCK="file:$work/clock" TKZ_RTC=none TKZ_REFCLOCK="sock:$work/refclock.sock" \
    TKZ_REFCLOCK_MARKS="$marks" on_others "$work/tkz98" U L0471234567 >"$work/out" || true
  wait "$line_pid" || true
  wait "$sink_pid" || true
  # A sample's second, as HHMMSS, is its true time: its reading plus its offset.
  lateness "$work/trace" >"$work/late"
  awk 'NR == FNR { late[$1] = $2; next }
       $1 == "ready" { next }
       { t = int(($1 + $2 + 500000) / 1000000); s = t % 86400
         key = sprintf("%02d%02d%02d", int(s / 3600), int(s % 3600 / 60), s % 60)
         if (key in late) printf "%.3f\n", (-$2 - late[key]) / 1000 }' "$work/late" "$work/samples" >"$work/call_shares"
  cat "$work/call_shares" >>"$work/shares"

  start_line floor_trace --answer 200
  on_others "$tools/floor_reader" "$work/modem" "$marks" "${floor_priority[@]}" >"$work/floor" || true
  wait "$line_pid" || true
  lateness "$work/floor_trace" >"$work/floor_late"
  awk 'NR == FNR { late[$1] = $2; next }
       ($2 in late) { share = ($1 - late[$2]) % 1000000; if (share > 500000) share -= 1000000; printf "%.3f\n", share / 1000 }' \
    "$work/floor_late" "$work/floor" >"$work/call_floor"
  cat "$work/call_floor" >>"$work/floor_shares"
  printf 'call %d: %d samples, tkz98 ms: %s\n        floor ms: %s\n' "$i" "$(grep -vc ready "$work/samples" || true)" \
    "$(paste -sd' ' "$work/call_shares")" "$(paste -sd' ' "$work/call_floor")"
done

tm=$(median <"$work/shares"); tp=$(p90 <"$work/shares")
fm=$(median <"$work/floor_shares"); fp=$(p90 <"$work/floor_shares")
echo
echo "from the write of the CR to the sample's clock reading, ms ($(wc -l <"$work/shares") samples; floor $(wc -l <"$work/floor_shares") lines)"
printf '  %-22s %10s %10s\n' "" median "90th pct"
printf '  %-22s %10s %10s\n' "tkz98's samples" "$tm" "$tp"
printf '  %-22s %10s %10s\n' "floor reader" "$fm" "$fp"
awk -v t="$tm" -v f="$fm" 'BEGIN { d = t - f; printf "  median over the floor: %+.3f ms (goal: within 0.1 ms) %s\n", d, (d <= 0.1 && d >= -0.1) ? "met" : "NOT met" }'
