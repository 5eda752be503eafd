#!/usr/bin/env bash
# systemd-analyze verify on tkz98.service and tkz98.timer as installed, in a
# scratch prefix where the program they start and their manual pages exist.
# Any complaint fails.  Exit 77 (skipped) without systemd.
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
if ! out=$(MANPATH=$prefix/share/man systemd-analyze verify "${man_check[@]}" "$units/tkz98.service" \
  "$units/tkz98.timer" 2>&1) || [[ -n $out ]]; then
  printf 'FAIL: systemd-analyze verify:\n%s\n' "$out"
  exit 1
fi
# 0 and 255 (no call due, no correction) are success; every other status a
# failure, so that systemctl status tells the truth.
service=$units/tkz98.service
setting() { sed -n "s/^$1=//p" "$service"; }
[[ $(setting SuccessExitStatus) == 255 ]] || {
  echo "FAIL: SuccessExitStatus=$(setting SuccessExitStatus)"
  exit 1
}
# Every failing status tkz98 --help lists is either retried (the call may
# pass later) or named in RestartPreventExitStatus, so that a status added
# to the program is never retried unnoticed.
retried=" 4 5 6 7 8 "
prevented=" $(setting RestartPreventExitStatus) "
[[ $(setting Restart) == on-failure ]] || {
  echo "FAIL: Restart=$(setting Restart)"
  exit 1
}
statuses=$("$prefix/bin/tkz98" --help U | sed -n '/^Exit status/,/^$/p' | sed -n 's/^ \{1,\}\([0-9]\{1,3\}\)\( .*\)\{0,1\}$/\1/p')
[[ -n $statuses ]] || {
  echo "FAIL: tkz98 --help U lists no exit status"
  exit 1
}
for status in $statuses; do
  ((status == 0 || status == 255)) && continue
  in_retried=0 in_prevented=0
  [[ $retried == *" $status "* ]] && in_retried=1
  [[ $prevented == *" $status "* ]] && in_prevented=1
  if ((in_retried == in_prevented)); then
    echo "FAIL: status $status is $( ((in_retried)) && echo "both retried and prevented" || echo "neither retried nor in RestartPreventExitStatus")"
    exit 1
  fi
done
# The timer: a delay of each machine's own, and no run at the moment the
# timer starts (Persistent= would make up a missed day at once, before the
# modem may be ready; the boot run makes it up).
timer=$units/tkz98.timer
grep -qx 'FixedRandomDelay=true' "$timer" && grep -q '^RandomizedDelaySec=' "$timer" || {
  echo "FAIL: the timer has no fixed random delay"
  exit 1
}
! grep -qx 'Persistent=true' "$timer" || {
  echo "FAIL: the timer runs at once on start (Persistent=true)"
  exit 1
}
grep -q '^OnBootSec=' "$timer" || {
  echo "FAIL: the timer does not run after boot"
  exit 1
}
echo "verified $units/tkz98.service and tkz98.timer"
