#!/usr/bin/env bash
# Installs the Debian packages that are missing, for the build and the tests
# or, with --build, for building and running the programs only (the demo).
#
#   ./scripts/install_prerequisites.sh [--build] [--log FILE]
#
# Nothing is asked for when nothing is missing.  Otherwise the packages are
# installed as root: directly when run as root, else through sudo; without
# sudo, one line says what to install.  With --log, the package manager's
# output goes to FILE instead of the terminal.
set -euo pipefail
build_only=0
log=
while (($#)); do
  case $1 in
    --build) build_only=1 ;;
    --log)
      log=${2:?--log needs a file}
      shift
      ;;
    *)
      echo "usage: $0 [--build] [--log FILE]" >&2
      exit 2
      ;;
  esac
  shift
done

# The compiler, make and CMake build the programs.  The tests also need
# GoogleTest; groff-base and mandoc lint the manual pages; systemd verifies
# the units; dpkg-dev and file let CPack find the package's dependencies;
# lintian checks the package; librsvg2-bin and netpbm render tkzhist's
# picture; clang and libclang-rt-dev (which holds libFuzzer's runtime) build
# the fuzz targets.
packages=(cmake make g++)
((build_only)) || packages+=(libgtest-dev libgmock-dev groff-base mandoc systemd dpkg-dev file lintian
  librsvg2-bin netpbm clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null) == installed ]] || missing+=("$p")
done
((${#missing[@]})) || exit 0

if ((EUID == 0)); then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "${0##*/}: missing Debian packages: ${missing[*]}." >&2
  echo "${0##*/}: install them as root (apt-get install ${missing[*]}), or install sudo, then run this again." >&2
  exit 1
fi
how=
((${#as_root[@]})) && how=" through sudo"
[[ -z $log ]] || how+=" (the output of apt-get goes to $log)"
echo "== installing ${missing[*]}$how"
if ((${#as_root[@]})) && ! sudo true; then
  echo "${0##*/}: sudo refused; install as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
apt() {
  if [[ -n $log ]]; then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" >>"$log" 2>&1 </dev/null || {
      echo "${0##*/}: apt-get $1 failed; the last lines of $log:" >&2
      tail -n 15 "$log" >&2
      return 1
    }
  else
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" </dev/null
  fi
}
[[ -z $log ]] || { mkdir -p "$(dirname "$log")" && : >"$log"; }
apt update -qq
apt install -y -qq "${missing[@]}"
