#!/usr/bin/env bash
# The virtual machine test: the Debian package on a real Debian 12 system,
# as an administrator meets it.  Builds the package, makes (or takes from
# the cache) a bookworm image with mmdebstrap from the mirror apt uses
# here, boots it with qemu (KVM where it boots, else TCG), with the
# machine's second serial port (ttyS1, the kernel's 8250 driver) joined to
# tkzline on this host, whose clock is the true time, and runs the checks
# in tests/vm/checks/ in the order of their names.  Each figure is printed
# beside its bound.  Needs root (mmdebstrap), qemu-system-x86, qemu-utils,
# mmdebstrap and e2fsprogs (scripts/install_prerequisites.sh).  Never sets
# this host's clock.
#
#   scripts/vm_test.sh [BUILD_DIR]        (default: build)
#
#   VM_ACCEL=kvm|tcg|auto   the accelerator (default auto)
#   VM_CHECKS=REGEX         only the checks whose function names match
#   VM_KEEP=1               keep the machine at the end and run in it the
#                           lines written to BUILD_DIR/vm/run/shell (":CMD"
#                           runs CMD here, e.g. ":vm_offset 50")
#
# A check is a function in a file tests/vm/checks/NN-name.sh that adds its
# name to vm_checks (and any Debian packages it needs to vm_packages) and
# uses the library in tests/vm/lib.sh: vm_run, vm_put, vm_offset,
# vm_reboot, line_start, figure, check.  The checks run one after another
# on the same machine, which each leaves as it found it, so a later one can
# count on what an earlier one set up (the package installed by 10-install).
set -euo pipefail
cd "$(dirname "$0")/.."
VM_SOURCE=$PWD
build=$(realpath -m "${1:-build}")
VM_LIB_DIR=$VM_SOURCE/tests/vm
VM_DIR=$build/vm
VM_TMP=$VM_DIR/tmp
VM_RUN=$VM_DIR/run
started=$SECONDS

if ((EUID != 0)); then
  echo "vm: the virtual machine test needs root (mmdebstrap, the machine's image)" >&2
  exit 77
fi
for tool in qemu-system-x86_64 qemu-img mmdebstrap mkfs.ext4 cpack lintian; do
  command -v "$tool" >/dev/null || { echo "vm: $tool is missing (scripts/install_prerequisites.sh)" >&2; exit 1; }
done

# shellcheck source=../tests/vm/lib.sh
source "$VM_LIB_DIR/lib.sh"
vm_checks=()
for file in "$VM_LIB_DIR"/checks/*.sh; do
  [[ -f $file ]] || continue
  # shellcheck source=/dev/null
  source "$file"
done

rm -rf "$VM_TMP"
mkdir -p "$VM_TMP"
export TMPDIR=$VM_TMP
trap 'vm_cleanup; rm -rf "$VM_TMP"' EXIT

# The package, built as the README says, and the programs of its build.
vm_say "building the package in $VM_DIR/deb"
deb_build=$VM_DIR/deb
{
  cmake -S "$VM_SOURCE" -B "$deb_build" -DTKZ_TESTS=OFF -DTKZ_DPKG_BUILDFLAGS=ON &&
    cmake --build "$deb_build" -j"$(nproc)" &&
    rm -f "$deb_build"/*.deb &&
    (cd "$deb_build" && cpack -G DEB)
} >"$VM_DIR/deb.log" 2>&1 || {
  tail -n 20 "$VM_DIR/deb.log" >&2
  vm_die "the package did not build (log: $VM_DIR/deb.log)"
}
VM_DEB=$(ls "$deb_build"/*.deb)
VM_BIN=$deb_build/bin
gcc -static -O2 -Wall -Wextra -Werror -o "$VM_DIR/rtcedge" "$VM_LIB_DIR/guest/rtcedge.c" ||
  vm_die "rtcedge did not build"

vm_image
vm_boot
vm_put "$VM_DIR/rtcedge" /usr/local/bin/rtcedge && vm_run chmod 0755 /usr/local/bin/rtcedge >/dev/null ||
  vm_die "cannot copy into the machine"

for name in "${vm_checks[@]}"; do
  [[ -z ${VM_CHECKS:-} || $name =~ $VM_CHECKS ]] || continue
  vm_say "${name#check_}"
  "$name"
done

vm_say "$vm_passed checks passed and $vm_failed failed, on $VM_ACCEL_USED, in $((SECONDS - started)) s"
if [[ -n ${VM_KEEP:-} ]]; then
  # Each line written to the pipe is run in the machine, or one that
  # begins with ":" here with the library (":vm_offset 50"); its output and
  # status go to shell.out.
  mkfifo "$VM_RUN/shell"
  vm_say "the machine waits for commands: echo CMD >$VM_RUN/shell; cat $VM_RUN/shell.out (exit: echo exit >...)"
  while IFS= read -r cmd <"$VM_RUN/shell"; do
    [[ $cmd == exit ]] && break
    if [[ $cmd == :* ]]; then
      { eval "${cmd#:}"; echo "status $?"; } >"$VM_RUN/shell.out.new" 2>&1
    else
      { vm_run "$cmd"; echo "status $?"; } >"$VM_RUN/shell.out.new" 2>&1
    fi
    mv "$VM_RUN/shell.out.new" "$VM_RUN/shell.out"
  done
fi
((vm_failed == 0))
