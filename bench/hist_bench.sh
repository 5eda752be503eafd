#!/usr/bin/env bash
# Benchmark of tkzhist on a big log: writes a synthetic log of YEARS years
# of runs, RUNS a day, as tkz98 writes them (Shift-JIS, CR LF; a call every
# third morning that mostly sets the clock and now and then fails on BUSY or
# NO CARRIER, the drift correction at every other start; in Japanese, every
# fifth year in English), then times tkzhist's text and its picture
# (--svg) with /usr/bin/time -v and prints the wall time, the largest
# resident memory beside the log's size, and the size of the output; beside
# the text, the floor: cat of the same bytes to /dev/null and to a file.
#
#   bench/hist_bench.sh [YEARS] [RUNS]
#     (default 100 years of 8 runs a day: about 292,000 lines, 10 MB.
#      Build first: cmake --build build.  TKZ_BENCH_BIN names another
#      directory of programs, e.g. an older build to compare with.)
set -euo pipefail
cd "$(dirname "$0")/.."
years=${1:-100}
runs=${2:-8}
bin=${TKZ_BENCH_BIN:-build/bin}
[ -x "$bin/tkzhist" ] || { echo "build first: cmake --build build" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/tkz98.LOG

# The log: two-digit years from 1980 on, as the program writes them.
LC_ALL=C awk -v years="$years" -v runs="$runs" 'BEGIN {
  srand(1998)
  jbusy = "ホストがビジーの為、中止しました."; jcarrier = "設定時間内に接続ができませんでした."
  ebusy = "Host is busy."; ecarrier = "Connot connect."
  split("31 28 31 30 31 30 31 31 30 31 30 31", length_of)
  day = 0
  for (year = 1980; year < 1980 + years; ++year) {
    english = (year - 1980) % 5 == 4
    leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0
    for (month = 1; month <= 12; ++month) {
      days = length_of[month] + (month == 2 && leap)
      for (d = 1; d <= days; ++d) {
        for (r = 0; r < runs; ++r) {
          hour = r == 0 ? 8 : 8 + int(r * 14 / runs); minute = int(rand() * 60); second = int(rand() * 60)
          yy = year % 100
          if (english) stamp = sprintf("%02d/%02d/%02d %02d:%02d:%02d", month, d, yy, hour, minute, second)
          else stamp = sprintf("%02d/%02d/%02d %02d:%02d:%02d", yy, month, d, hour, minute, second)
          value = sprintf("%+.2f", r == 0 ? (rand() - 0.5) / 10 : 0.3 + rand() / 10)
          set = english ? "SET TKZ" : "標準時間設定"; correct = english ? "CORRECT" : "補正"
          if (r == 0 && day % 3 == 0) {
            u = rand()
            if (u < 0.94) printf "%s  %s %s\r\n", stamp, value, set
            else printf "%s  +%.2f %s %s\r\n", stamp, 3.9 + rand(), correct, u < 0.97 ? (english ? ebusy : jbusy) : (english ? ecarrier : jcarrier)
          } else {
            printf "%s  %s %s\r\n", stamp, value, correct
          }
        }
        ++day
      }
    }
  }
}' | iconv -f UTF-8 -t CP932 >"$log"

log_bytes=$(stat -c %s "$log")
lines=$(wc -l <"$log")
calc() { awk "BEGIN { print $1 }"; }
printf 'log: %d lines, %.1f MB (%d years, %d runs a day)\n' "$lines" "$(calc "$log_bytes / 1e6")" "$years" "$runs"

# One timed run: wall seconds and the largest resident set in kB.
timed() {
  local out=$1
  shift
  /usr/bin/time -v -o "$work/time" "$@" >"$out" 2>"$work/stderr" || true
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' "$work/time")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
}

figures() {  # name, output file, wall and memory goals
  local size
  size=$(stat -c %s "$2")
  printf '  %-26s %6.2f s  %7.1f MB memory (%.1fx the log)  %8.2f MB output\n' "$1" "$wall" "$(calc "$rss / 1000")" \
    "$(calc "$rss * 1024 / $log_bytes")" "$(calc "$size / 1e6")"
}

export LC_ALL=C.UTF-8
echo "tkzhist ($bin/tkzhist):"
timed "$work/text" "$bin/tkzhist" -U --log "$log"
text_wall=$wall text_rss=$rss
figures "text to a file" "$work/text"
timed /dev/null "$bin/tkzhist" -U --log "$log"
figures "text to /dev/null" "$work/text"
timed "$work/svg" "$bin/tkzhist" -U --svg - --log "$log"
svg_wall=$wall svg_rss=$rss svg_size=$(stat -c %s "$work/svg")
figures "--svg" "$work/svg"
grep -q 'Exit status: 0' "$work/time" || { echo "tkzhist failed:"; cat "$work/stderr"; }

echo "the floor, the same bytes as the text:"
timed "$work/copy" cat "$work/text"
figures "cat to a file" "$work/copy"
timed /dev/null cat "$work/text"
figures "cat to /dev/null" "$work/copy"

mem_goal=$((2 * log_bytes / 1024))
verdict() { if [ "$1" = 1 ]; then echo met; else echo "NOT met"; fi; }
echo "goals:"
printf '  text <= 1.0 s:            %6.2f s   %s\n' "$text_wall" "$(verdict "$(calc "$text_wall <= 1.0")")"
printf '  --svg <= 1.5 s:           %6.2f s   %s\n' "$svg_wall" "$(verdict "$(calc "$svg_wall <= 1.5")")"
printf '  --svg output <= 1 MB:     %6.2f MB  %s\n' "$(calc "$svg_size / 1e6")" "$(verdict "$([ "$svg_size" -le 1000000 ] && echo 1)")"
printf '  memory <= 2x the log:     %6.1f / %.1f MB  %s\n' "$(calc "$(( text_rss > svg_rss ? text_rss : svg_rss )) / 1000")" \
  "$(calc "$mem_goal / 1000")" "$(verdict "$([ "$text_rss" -le "$mem_goal" ] && [ "$svg_rss" -le "$mem_goal" ] && echo 1)")"
