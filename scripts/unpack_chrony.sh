#!/usr/bin/env bash
# Gives the tests of the reference clock a real chronyd without making it
# the machine's time daemon: where chrony is not installed, its Debian
# package is downloaded into DIR and unpacked there (not installed, so no
# service starts and the machine's own time daemon stays).  The libraries
# it links are installed by install_prerequisites.sh.  Prints the tree to
# give as -DTKZ_CHRONY_ROOT: empty for the installed chrony, DIR for the
# unpacked one, nothing at all (and status 1) where neither can be had.
#
#   ./scripts/unpack_chrony.sh DIR
set -euo pipefail
dir=${1:?usage: $0 DIR}
if [[ -x /usr/sbin/chronyd && -x /usr/bin/chronyc ]]; then
  echo ""
  exit 0
fi
if [[ -x $dir/usr/sbin/chronyd && -x $dir/usr/bin/chronyc ]]; then
  realpath "$dir"
  exit 0
fi
mkdir -p "$dir/download"
(cd "$dir/download" && rm -f chrony_*.deb && apt-get download -q chrony >/dev/null 2>&1) || {
  echo "${0##*/}: could not download chrony's package; the tests with a real chronyd will skip" >&2
  exit 1
}
dpkg-deb -x "$dir"/download/chrony_*.deb "$dir"
rm -rf "$dir/download"
realpath "$dir"
