#!/usr/bin/env bash
# Benchmark of whole calls, tkz98 beside the floor: runs N successful calls
# of tkz98 against tkzline on a pseudo-terminal, each with the virtual clock
# started a few seconds wrong, and after each call lets the floor reader
# (bench/floor_reader.cpp: one blocking read that returns at the line's CR,
# nothing else) time three time lines of the same simulator in the same
# conditions.  It prints for every call
#   - the clock's error after the run (clock - service), in milliseconds;
#   - how late the simulator wrote the mark (the line end at which tkz98
#     set the clock), and tkz98's own share of the error: from the mark's
#     write to its clock read, which is the error less the simulator's share;
#     and the floor reader's share, from the write of a line's CR to the
#     moment its read returned;
#   - tkz98's own CPU time as a share of its wall time and its context
#     switches, from the kernel's account of the tkz98 process alone
#     (bench/run_alone.cpp, wait4), not of the shell that also reaps the
#     simulator;
# and then the figures of each series beside the floor's, their ratio and
# the goals, with the pauses between the characters of the modem commands
# (60 ms each) both as tkz98 wrote them (bench/write_stamps.cpp, preloaded
# into tkz98) and as the simulator read them.
#
# The simulator runs at real-time priority (where the host allows it) on a
# processor that no other benchmark uses: one that no other run of this
# script holds (a lock file per processor under build/bench-locks), that no
# other real-time simulator is bound to, and the least busy of those.
# tkz98, the floor reader and the load run on the other processors.  When
# the tkz98 under test takes a real-time priority for its wait for the mark,
# the floor reader takes the same for its waits.
#
#   bench/call_bench.sh [--load | --both] [N]
#     (default: N = 15 calls on an idle machine; --load: under a full CPU
#      load on the processors tkz98 may use, which the script starts and
#      stops itself, stress-ng --cpu when installed, else as many busy
#      loops; --both: both series, side by side.  Build first: cmake
#      --build build.  TKZ_BENCH_BIN names another directory of tkz98 and
#      tkzline, e.g. an older build to compare with; the benchmark's own
#      helpers always come from build/bench.  Where perf can count, each
#      call also runs under perf stat (around run_alone, whose own share
#      is a fork and a wait), and its task-clock is shown beside the
#      kernel's account; TKZ_BENCH_PERF=0 leaves perf out.)
#
# Two accounts of tkz98's CPU time: the kernel's (its rusage, the
# scheduler's sum of the time it ran) and perf's task-clock, which leaves
# out some microseconds of every switch to and from the process; on a
# virtual machine that wakes often they can differ by half.
set -euo pipefail
cd "$(dirname "$0")/.."
series=idle
case "${1:-}" in
  --load) series=load; shift ;;
  --both) series="idle load"; shift ;;
esac
calls=${1:-15}
floor_marks=3
bin=${TKZ_BENCH_BIN:-build/bin}
tools=build/bench
[ -x "$bin/tkz98" ] && [ -x "$bin/tkzline" ] || { echo "build first: cmake --build build" >&2; exit 1; }
for tool in run_alone floor_reader write_stamps.so; do
  [ -e "$tools/$tool" ] || { echo "build first: cmake --build build ($tools/$tool is missing)" >&2; exit 1; }
done
tools=$(cd "$tools" && pwd)

work=$(mktemp -d)
load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap 'stop_load; rm -rf "$work"' EXIT
cp "$bin/tkz98" "$work/tkz98"

# ---- The simulator's processor ---------------------------------------------
cores=$(nproc)
sim_cpu=""
others_cpus=""
if [ "$cores" -ge 2 ]; then
  mkdir -p build/bench-locks
  # Processors that another real-time simulator is bound to (another
  # benchmark, from whatever tree).
  taken=" "
  for pid in $(ps -eo pid=,cls=,comm= | awk '$2 == "FF" || $2 == "RR" { if ($3 == "tkzline") print $1 }'); do
    list=$(taskset -cp "$pid" 2>/dev/null | sed 's/.*: //') || continue
    case "$list" in *[,-]*) continue ;; esac  # not bound to one processor
    taken+="$list "
  done
  # How busy each processor is now, over a moment.
  busy_now() {
    local a b
    a=$(awk '/^cpu[0-9]/ { print substr($1, 4), $2 + $3 + $4 + $7 + $8, $2 + $3 + $4 + $5 + $6 + $7 + $8 }' /proc/stat)
    sleep 0.5
    b=$(awk '/^cpu[0-9]/ { print substr($1, 4), $2 + $3 + $4 + $7 + $8, $2 + $3 + $4 + $5 + $6 + $7 + $8 }' /proc/stat)
    join <(echo "$a" | sort) <(echo "$b" | sort) | awk '{ t = $5 - $3; print $1, (t > 0 ? ($4 - $2) / t : 0) }' | sort -k2 -g
  }
  while read -r cpu _; do
    case "$taken" in *" $cpu "*) continue ;; esac
    exec {lock_fd}>"build/bench-locks/cpu$cpu.lock"
    if flock -n "$lock_fd"; then sim_cpu=$cpu; break; fi
    exec {lock_fd}>&-
  done < <(busy_now)
  if [ -z "$sim_cpu" ]; then
    sim_cpu=$((cores - 1))
    echo "note: every processor is held by another benchmark; the simulator shares processor $sim_cpu"
  fi
  others_cpus=$(seq 0 $((cores - 1)) | grep -vx "$sim_cpu" | paste -sd, -)
fi
on_sim() { if [ -n "$sim_cpu" ]; then taskset -c "$sim_cpu" "$@"; else "$@"; fi; }
on_others() { if [ -n "$others_cpus" ]; then taskset -c "$others_cpus" "$@"; else "$@"; fi; }
# Starts a load on the other processors in the background, noting its
# process: the command itself (taskset becomes it), not a subshell that a
# function in the background would be, whose end would leave the load
# running after the benchmark.
load_on_others() {
  if [ -n "$others_cpus" ]; then
    taskset -c "$others_cpus" "$@" >/dev/null 2>&1 &
  else
    "$@" >/dev/null 2>&1 &
  fi
  load_pids+=($!)
}

# The floor reader waits at tkz98's priority: the real-time one where the
# tkz98 under test takes it for its wait for the mark.
floor_priority=()
# grep reads all of nm's output: with -q it would stop early, and nm's
# broken pipe would make the test fail under pipefail.
if nm -D "$bin/tkz98" 2>/dev/null | grep -w sched_setscheduler >/dev/null; then floor_priority=(--realtime); fi

# perf's task-clock, where perf can count, beside the kernel's account.
perf_stat=()
if [ "${TKZ_BENCH_PERF:-auto}" != 0 ] && perf stat -x, -e task-clock -o /dev/null -- true 2>/dev/null; then
  perf_stat=(perf stat -x, -e task-clock,context-switches -o "$work/perf" --)
elif [ "${TKZ_BENCH_PERF:-auto}" = 1 ]; then
  echo "perf stat cannot count here" >&2
  exit 1
fi

echo "tkz98: $bin/tkz98; simulator on processor ${sim_cpu:-(the only one)}, tkz98 and the floor reader on ${others_cpus:-the same}"
echo "tkz98's wait for the mark: $([ ${#floor_priority[@]} -gt 0 ] && echo "at real-time priority where allowed (the floor reader too)" || echo "at an ordinary priority (the floor reader too)")"

start_load() {
  local count
  count=$(( cores > 1 ? cores - 1 : 1 ))
  if command -v stress-ng >/dev/null; then
    load_on_others stress-ng --cpu "$count" --quiet
    echo "load: stress-ng --cpu $count on processors ${others_cpus:-all}"
  else
    for _ in $(seq "$count"); do
      load_on_others sh -c 'while :; do :; done'
    done
    echo "load: $count busy loops (stress-ng is not installed)"
  fi
  sleep 1
}

# shellcheck source=bench_common.sh
source bench/bench_common.sh

# The pauses inside the modem commands up to the dial (60 ms each; a longer
# one is the gap since the command before), from the simulator's trace...
pauses_seen() {
  awk '/ >> CONNECT| << [0-9]*\\r$/ && dialled { exit }
       / >> ATD/ { dialled = 1 }
       / >> / { sub(/.*pauses ms: /, ""); sub(/\).*/, ""); n = split($0, v, " ")
                for (k = 1; k <= n; ++k) if (v[k] != "-" && v[k] < 200) print v[k] }' "$1"
}
# ... and from tkz98's own writes to the port (the descriptor that sent the
# first 'A'), up to the CR that ends the dial command.
pauses_written() {
  awk '$3 == 65 && port == "" { port = $2 }
       $2 != port || port == "" { next }
       { if (last != "") { gap = ($1 - last) * 1000; if (gap < 200) printf "%.1f\n", gap }
         last = $1
         if ($3 == 13) { if (command ~ /^ATD/) exit; command = "" } else command = command sprintf("%c", $3) }' "$1"
}

# run_series NAME: N calls; their figures go to $work/NAME*.
run_series() {
  local name=$1
  : >"$work/$name"
  : >"$work/$name.floor"
  : >"$work/$name.pauses"
  : >"$work/$name.written"
  [ "$name" = load ] && start_load
  echo "--- $name: $calls calls (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  for i in $(seq "$calls"); do
    rm -f "$work/tkz98.HIS" "$work/writes"
    # Start between 5 s slow and 5 s fast, a different error each call.
    local start_error=$(( (i * 2654435761 % 10000001) - 5000000 ))
    echo "$start_error" >"$work/clock"
    start_line trace
    TKZ_PORT="$work/modem" TKZ_CLOCK="file:$work/clock" on_others "${perf_stat[@]}" "$tools/run_alone" "$work/usage" \
      env LD_PRELOAD="$tools/write_stamps.so" TKZ_BENCH_WRITES="$work/writes" \
      "$work/tkz98" B L0471234567 >/dev/null || true
    wait "$line_pid" || true
    grep -q "no real-time priority" "$work/trace" && echo "note: $(grep -m1 "no real-time priority" "$work/trace")"
    local wall user sys vol invol status ran error late task_clock=nan
    read -r wall user sys vol invol status ran <"$work/usage"
    if [ ${#perf_stat[@]} -gt 0 ] && [ -s "$work/perf" ]; then
      task_clock=$(awk -F, '$3 == "task-clock" { print $1 / 1000 }' "$work/perf")
    fi
    error=$(cat "$work/clock")
    # The mark is the last time line's end before BYE.
    late=$(awk '/ >> B/ { print mark; exit } /line ends late us:/ { sub(/.*line ends late us:/, ""); sub(/\).*/, ""); n = split($0, v, " "); mark = v[n] }' "$work/trace")
    pauses_seen "$work/trace" >>"$work/$name.pauses"
    [ -s "$work/writes" ] && pauses_written "$work/writes" >>"$work/$name.written"
    echo "$error ${late:-0} $wall $user $sys $vol $invol $status ${task_clock:-nan}" >>"$work/$name"

    # The floor: the same simulator, the same processors, three time lines.
    start_line floor_trace --answer 200
    on_others "$tools/floor_reader" "$work/modem" "$floor_marks" "${floor_priority[@]}" >"$work/floor" || true
    wait "$line_pid" || true
    awk 'NR == FNR { if ($0 ~ /line ends late us:/) { s = $0; sub(/.* << /, "", s); gsub(/^(\\[rn])+/, "", s)
                       l = $0; sub(/.*line ends late us:/, "", l); sub(/\).*/, "", l); n = split(l, v, " ")
                       late[substr(s, 1, 6)] = v[n] }
                     next }
         ($2 in late) { share = ($1 - late[$2]) % 1000000; if (share > 500000) share -= 1000000; print share / 1000 }' \
      "$work/floor_trace" "$work/floor" >"$work/floor_shares"
    cat "$work/floor_shares" >>"$work/$name.floor"

    local perf_note=""
    if [ "$task_clock" != nan ]; then
      perf_note=$(awk -F, -v w="$wall" '$3 == "task-clock" { t = $1 } $3 == "context-switches" { c = $1 } END { printf "; perf: task-clock %.1f ms %.3f %%, %d switches", t, t / 10 / w, c }' "$work/perf")
    fi
    awk -v n="$i" -v e="$error" -v s="$start_error" -v l="${late:-0}" -v w="$wall" -v u="$user" -v y="$sys" \
        -v cs="$((vol + invol))" -v st="$status" -v fl="$(paste -sd' ' "$work/floor_shares")" -v pn="$perf_note" \
      'BEGIN { printf "call %2d: started %+.3f s, error %+.3f ms, mark written %.3f ms late, tkz98 %.3f ms (floor %s), rusage cpu %.1f ms %.3f %%, %d switches, %.1f s%s%s\n",
               n, s / 1e6, e / 1e3, l / 1e3, -(e + l) / 1e3, fl == "" ? "-" : fl, (u + y) * 1e3, 100 * (u + y) / w, cs, w,
               st == 0 ? "" : sprintf(", exit status %d", st), pn }'
  done
  [ "$name" = load ] && stop_load
  return 0
}

for name in $series; do run_series "$name"; done

# ---- The figures -------------------------------------------------------------
maximum() { sort -g | awk 'END { print NR == 0 ? "nan" : $1 }'; }
minimum() { sort -g | awk 'NR == 1 { print } END { if (NR == 0) print "nan" }'; }
within() { awk '$1 >= 57 && $1 <= 63 { n++ } END { print NR == 0 ? "nan" : 100 * n / NR }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b + 0 > 0) ? a / b : "nan" }'; }

# figures NAME: one line of values, in the order of the rows below.
figures() {
  local name=$1 share floor
  share=$(awk '{ print -($1 + $2) / 1000 }' "$work/$name")
  floor=$(cat "$work/$name.floor")
  local sm sp fm fp
  sm=$(echo "$share" | median); sp=$(echo "$share" | p90)
  fm=$(echo "$floor" | median); fp=$(echo "$floor" | p90)
  echo "$sm $fm $(ratio "$sm" "$fm") $sp $fp $(ratio "$sp" "$fp")" \
       "$(echo "$share" | maximum) $(echo "$floor" | maximum)" \
       "$(awk '{ e = $1 < 0 ? -$1 : $1; print e / 1000 }' "$work/$name" | median)" \
       "$(awk '{ e = $1 < 0 ? -$1 : $1; print e / 1000 }' "$work/$name" | maximum)" \
       "$(awk '{ print $2 / 1000 }' "$work/$name" | median) $(awk '{ print $2 / 1000 }' "$work/$name" | maximum)" \
       "$(awk '$9 != "nan" { print 100 * $9 / $3 }' "$work/$name" | median) $(awk '$9 != "nan" { print 100 * $9 / $3 }' "$work/$name" | maximum)" \
       "$(awk '$9 != "nan" { print $9 * 1000 }' "$work/$name" | median)" \
       "$(awk '{ print 100 * ($4 + $5) / $3 }' "$work/$name" | median) $(awk '{ print 100 * ($4 + $5) / $3 }' "$work/$name" | maximum)" \
       "$(awk '{ print ($4 + $5) * 1000 }' "$work/$name" | median)" \
       "$(awk '{ print $6 + $7 }' "$work/$name" | median) $(awk '{ print $6 + $7 }' "$work/$name" | maximum)" \
       "$(awk '{ print $6 }' "$work/$name" | median) $(awk '{ print $7 }' "$work/$name" | median)" \
       "$(minimum <"$work/$name.written") $(median <"$work/$name.written") $(maximum <"$work/$name.written") $(within <"$work/$name.written")" \
       "$(minimum <"$work/$name.pauses") $(median <"$work/$name.pauses") $(maximum <"$work/$name.pauses") $(within <"$work/$name.pauses")" \
       "$(wc -l <"$work/$name.written") $(wc -l <"$work/$name.floor")"
}

echo
printf "%-56s" "figure (goal)"
for name in $series; do printf "%14s" "$name"; done
echo
declare -A row
for name in $series; do row[$name]=$(figures "$name"); done
rows=(
  "1#tkz98's share, mark write to clock read, median ms#%.3f"
  "2#  the floor reader's, median ms#%.3f"
  "3#  ratio (<= 1.2)#%.2f"
  "4#tkz98's share, 90th percentile ms#%.3f"
  "5#  the floor reader's, 90th percentile ms#%.3f"
  "6#  ratio (<= 1.5)#%.2f"
  "7#tkz98's share, max ms#%.3f"
  "8#  the floor reader's, max ms#%.3f"
  "9#|error| with the simulator's, median ms#%.3f"
  "10#  max ms#%.3f"
  "11#mark written late, median ms#%.3f"
  "12#  max ms#%.3f"
  "13#tkz98's cpu / wall % (perf task-clock), median (<= 0.12)#%.3f"
  "14#  max#%.3f"
  "15#  a call, median ms#%.1f"
  "16#tkz98's cpu / wall % (the kernel's account), median#%.3f"
  "17#  max#%.3f"
  "18#  a call, median ms#%.1f"
  "19#tkz98's context switches a call, median (<= 600)#%.0f"
  "20#  max#%.0f"
  "21#  voluntary, median#%.0f"
  "22#  involuntary, median#%.0f"
  "23#pause of 60 ms as tkz98 wrote it, min ms#%.1f"
  "24#  median ms#%.1f"
  "25#  max ms#%.1f"
  "26#  within 57..63 ms, % (>= 99 idle, >= 97 load)#%.1f"
  "27#pause of 60 ms as the simulator read it, min ms#%.0f"
  "28#  median ms#%.0f"
  "29#  max ms#%.0f"
  "30#  within 57..63 ms, %#%.1f"
  "31#pauses written, floor readings#%.0f"
  "32#  #%.0f"
)
for r in "${rows[@]}"; do
  IFS='#' read -r column label form <<<"$r"
  printf "%-56s" "$label"
  for name in $series; do
    value=$(echo "${row[$name]}" | awk -v c="$column" '{ print $c }')
    printf "%14s" "$(printf "$form" "$value" 2>/dev/null || echo "$value")"
  done
  echo
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
