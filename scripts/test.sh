#!/usr/bin/env bash
# Installs what the build needs (on a new machine; apt-get's output goes to
# build/prerequisites.log), builds everything with
# warnings as errors, runs every test with CTest, then builds the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer and runs them,
# runs each fuzz target for a few seconds over its seed corpus, and the
# virtual machine test (scripts/vm_test.sh, as root); fails if the tests
# left anything behind.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the tests make from now on is newer than this mark, and what is in
# /tmp now is listed (both kept in the build tree, so that a failed run
# leaves nothing in /tmp).
mkdir -p build
start=build/.tests-started
touch "$start"
# Run through sudo, what it made in the tree (the build trees, what the
# tests wrote) is still the user's to rebuild and remove, however it ends.
give_back() {
  if [[ $EUID -ne 0 || -z ${SUDO_UID:-} ]]; then return 0; fi
  local owner="$SUDO_UID:${SUDO_GID:-$SUDO_UID}"
  local trees=(build build-sanitize "${TKZ_FUZZ_BUILD:-build-fuzz}")
  for tree in "${trees[@]}"; do [ ! -e "$tree" ] || chown -R -h "$owner" "$tree"; done
  find . -path ./.git -prune -o -newer "$start" -user 0 -print0 2>/dev/null | xargs -0 -r chown -h "$owner"
}
trap give_back EXIT

./scripts/install_prerequisites.sh --log build/prerequisites.log
tmp_before=build/.tmp-before
ls -A /tmp | LC_ALL=C sort >"$tmp_before"

# A real chronyd for the reference clock's tests: the installed one, or
# one unpacked in the build tree (no time daemon of the machine's).
chrony_root=$(./scripts/unpack_chrony.sh build/chrony) || chrony_root=

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTKZ_WERROR=ON -DTKZ_CHRONY_ROOT="$chrony_root"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The unit tests once more under the sanitizers; the tests that run the
# built programs over real pseudo-terminals are left to the plain build.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTKZ_WERROR=ON -DTKZ_SANITIZE=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -LE host

# Each fuzz target briefly, so that an input once found to crash (kept in
# fuzz/corpus) is tried again; scripts/fuzz.sh runs them longer.
./scripts/fuzz.sh "${TKZ_FUZZ_SECONDS:-5}"

# The package on a real Debian 12 system in a virtual machine, with one
# call for each line speed and way of the setting error through its 8250
# (alone, scripts/vm_test.sh makes three): under TCG about 20 minutes.
# Skipped (status 77) without root, which the machine's image needs.
vm_status=0
VM_MARK_CALLS=${VM_MARK_CALLS:-1} ./scripts/vm_test.sh build || vm_status=$?
if ((vm_status == 77)); then
  echo "vm: the virtual machine test was skipped: it needs root"
elif ((vm_status != 0)); then
  exit "$vm_status"
fi

# Nothing left behind: the tests' scratch and lock directories are empty,
# nothing of this user is in /tmp that was not there at the start, and no
# lock file made since the start is in the host's lock directory.  (On a
# machine where other programs of this user make files there meanwhile,
# theirs are named too.)
leftovers=$(
  find build/test-scratch build-sanitize/test-scratch -mindepth 2 2>/dev/null
  ls -A /tmp | LC_ALL=C sort | LC_ALL=C comm -13 "$tmp_before" - | while IFS= read -r name; do
    if [ -O "/tmp/$name" ]; then echo "/tmp/$name"; fi
  done
  find /run/lock /var/lock -maxdepth 1 -newer "$start" -user "$(id -u)" -name 'LCK..*' 2>/dev/null
)
give_back
rm -f "$start" "$tmp_before"
trap - EXIT
if [ -n "$leftovers" ]; then
  echo "The tests left these behind:" >&2
  echo "$leftovers" >&2
  exit 1
fi
