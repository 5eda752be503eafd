#!/usr/bin/env bash
# Prints a history file (the 32-byte record, little-endian) in words.
set -euo pipefail
file=${1:?usage: show_history.sh FILE.HIS}
field() {  # offset width signedness
  od -An -j "$1" -N "$2" -t "$3$2" "$file" | tr -d ' '
}
size=$(stat -c %s "$file")
counters=$(field 6 4 u)
printf 'history file   %s (%s bytes)\n' "$file" "$size"
printf 'connections    %s\n' "$(field 0 4 u)"
printf 'busy answers   %s since the last setting\n' "$(field 4 2 u)"
printf 'failures       '
names=("bad option" "no carrier" "no modem result" "too fast" "service" "dial failed" "no dial result" "port")
for i in 0 1 2 3 4 5 6 7; do
  printf '%s=%d ' "${names[$i]}" $(((counters >> (4 * i)) & 15))
done
printf '\n'
date=$(field 10 4 d)
time=$(field 14 4 d)
if [ "$date" -eq 0 ]; then
  printf 'last setting   never\n'
else
  seconds=$((((time % 10000) * 36 + 50) / 100))
  printf 'last setting   %04d-%02d-%02d %02d:%02d:%02d\n' $((date / 10000)) $((date / 100 % 100)) $((date % 100)) \
    $((time / 10000)) $((seconds / 60)) $((seconds % 60))
fi
applied=$(field 18 4 d)
printf 'corrected      %+d.%02d s since then\n' $((applied / 100)) $(((applied < 0 ? -applied : applied) % 100))
rate=$(field 22 4 d)
if [ "$rate" -eq 0 ]; then
  printf 'drift          not known yet (learnt from two settings more than a day apart)\n'
else
  printf 'drift          one hundredth of a second every %d ten-thousandths of an hour (%s s a day)\n' \
    "$rate" "$(awk -v r="$rate" 'BEGIN { printf "%+.2f", 2400 / r }')"
fi
