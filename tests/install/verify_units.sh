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
statuses=$(sed -n 's/^SuccessExitStatus=//p' "$units/tkz98.service")
[[ $statuses == 255 ]] || {
  echo "FAIL: SuccessExitStatus=$statuses"
  exit 1
}
echo "verified $units/tkz98.service and tkz98.timer"
