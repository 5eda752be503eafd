#!/usr/bin/env bash
# systemd-analyze verify on tkz98.service and its timers as installed, in a
# scratch prefix where the program they start and their manual pages exist,
# and systemd-analyze security on the service.  Any complaint fails.  Exit
# 77 (skipped) without systemd.
set -euo pipefail
build=${1:?usage: verify_units.sh BUILD_DIR}
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
units=$prefix/lib/systemd/system
[[ -x $(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$units/tkz98.service") ]] || {
  echo "FAIL: the service's ExecStart is not the installed program"
  exit 1
}
# The Documentation= pages are looked up with man, where there is one.
man_check=(--man=no)
command -v man >/dev/null && man_check=(--man=yes)
timers=(tkz98.timer tkz98-daily.timer tkz98-retry.timer)
if ! out=$(cd "$units" && MANPATH=$prefix/share/man systemd-analyze verify "${man_check[@]}" tkz98.service \
  "${timers[@]}" 2>&1) || [[ -n $out ]]; then
  printf 'FAIL: systemd-analyze verify:\n%s\n' "$out"
  exit 1
fi
# The sandbox, as systemd rates it: at most 2.0 (lower is tighter).  Which
# statuses are success and which are called again is checked against the
# program's table of exit statuses (tests/tkz98/service_unit_test.cpp).
service=$units/tkz98.service
exposure=$(systemd-analyze security --offline=yes "$service" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[[ -n $exposure ]] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || {
  echo "FAIL: systemd-analyze security rates the service ${exposure:-?}, above 2.0"
  exit 1
}
setting() { sed -n "s/^$1=//p" "$units/$2"; }
# The boot's call comes within minutes, with no delay of its own: a PC
# used for less than an hour still gets it.  The daily calls are spread
# over the hour by a delay of each machine's own; neither timer runs at
# the moment it starts (Persistent= would make up a missed day at once,
# before the modem may be ready; the boot's call makes it up).
[[ $(setting OnBootSec tkz98.timer) == 2min && -z $(setting RandomizedDelaySec tkz98.timer) ]] || {
  echo "FAIL: the boot's call is not two minutes after boot without a delay"
  exit 1
}
[[ $(setting OnCalendar tkz98-daily.timer) == daily && $(setting FixedRandomDelay tkz98-daily.timer) == true &&
  $(setting RandomizedDelaySec tkz98-daily.timer) == 1h && -z $(setting OnBootSec tkz98-daily.timer) ]] || {
  echo "FAIL: the daily call has no fixed delay of its own within the hour"
  exit 1
}
# One timer to switch on, as before: tkz98.timer enables and starts the
# daily one, which stops with it.
[[ $(setting Also tkz98.timer) == tkz98-daily.timer && $(setting Wants tkz98.timer) == tkz98-daily.timer &&
  $(setting PartOf tkz98-daily.timer) == tkz98.timer ]] || {
  echo "FAIL: tkz98.timer does not switch the daily call on and off with it"
  exit 1
}
for timer in "${timers[@]}"; do
  [[ $(setting Persistent "$timer") != true && $(setting Unit "$timer") == tkz98.service ]] || {
    echo "FAIL: $timer runs at once on start, or starts another unit"
    exit 1
  }
done
# The retries are bounded by the retry timer's own start limit, never by
# the service's, whose starts the timers need.
[[ $(setting StartLimitBurst tkz98-retry.timer) == 3 && -z $(setting StartLimitBurst tkz98.service) &&
  -z $(setting Restart tkz98.service) ]] || {
  echo "FAIL: the retries are not bounded by tkz98-retry.timer alone"
  exit 1
}
echo "verified $units/tkz98.service (exposure $exposure) and ${timers[*]}"
