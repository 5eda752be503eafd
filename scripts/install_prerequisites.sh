#!/usr/bin/env bash
# Installs the Debian packages that are missing, for the build and the tests
# or, with --build, for building and running the programs only (the demo),
# or, with --package, for building the programs and their Debian package
# (README, "Install").
#
#   ./scripts/install_prerequisites.sh [--build | --package] [--time-daemon] [--log FILE]
#
# Nothing is asked for when nothing is missing.  Otherwise the packages are
# installed as root: directly when run as root, else through sudo; without
# sudo, one line says what to install.  With --log, the package manager's
# output goes to FILE instead of the terminal.
set -euo pipefail
choice=all
time_daemon=0
log=
while (($#)); do
  case $1 in
    --build) choice=build ;;
    --package) choice=package ;;
    --time-daemon) time_daemon=1 ;;
    --log)
      log=${2:?--log needs a file}
      shift
      ;;
    *)
      echo "usage: $0 [--build | --package] [--time-daemon] [--log FILE]" >&2
      exit 2
      ;;
  esac
  shift
done

# The compiler, make and CMake build the programs.  The package also needs
# dpkg-dev (dpkg-buildflags' hardening flags, and dpkg-shlibdeps, with which
# CPack finds the package's dependencies) and file (which CPack runs on the
# programs).  The tests need those, GoogleTest, groff-base and mandoc,
# which lint the manual pages, systemd, which verifies the units, lintian,
# which checks the package, librsvg2-bin and netpbm, which render tkzhist's
# picture, clang and libclang-rt-dev (libFuzzer's runtime), which build
# the fuzz targets, and qemu-system-x86, qemu-utils, mmdebstrap and
# e2fsprogs, which make and boot the virtual machine of scripts/vm_test.sh.
packages=(cmake make g++)
[[ $choice == build ]] || packages+=(dpkg-dev file)
[[ $choice != all ]] || packages+=(libgtest-dev libgmock-dev groff-base mandoc systemd lintian
  librsvg2-bin netpbm clang libclang-rt-dev qemu-system-x86 qemu-utils mmdebstrap e2fsprogs
  libcap2 libedit2 libgnutls30 libnettle8 libseccomp2)
# The tests of the reference clock run a real chronyd, which the test
# command unpacks into the build tree (scripts/unpack_chrony.sh) with the
# libraries above; chrony itself is installed only when asked, since it
# replaces the machine's time daemon (systemd-timesyncd, ntp) and starts
# disciplining the clock.
((time_daemon)) && packages+=(chrony)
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
