# What the call benchmarks share, sourced from the top of the tree: the
# simulator started for one session, and the median and the nearest-rank
# 90th percentile of a column of figures.  start_line uses the sourcing
# script's $work, $bin and on_sim.

# Starts the simulator for one session; its trace goes to $work/$1.
start_line() {
  rm -f "$work/modem"
  on_sim "$bin/tkzline" --realtime --once --verbose --link "$work/modem" "${@:2}" >"$work/line.out" 2>"$work/$1" &
  line_pid=$!
  for _ in $(seq 200); do [ -e "$work/modem" ] && break; sleep 0.01; done
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR == 0 ? "nan" : (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
p90() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit } k = int(0.9 * NR); if (k < 0.9 * NR) ++k; print v[k] }'; }
