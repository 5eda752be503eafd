#!/usr/bin/env bash
# The package's maintainer scripts against a scratch root (DPKG_ROOT, as
# dpkg gives it for an install into another root): installing makes the
# service's user, a member of dialout, and switches no timer on; removing
# keeps the history; purging takes away the history and the timers' links,
# and nothing else.  Exit 77 (skipped) without systemd-sysusers, or when not
# run as root: the scripts run as root, and systemd-sysusers gives the files
# it writes the owners of those it replaces.
set -euo pipefail
build=${1:?usage: maintainer_scripts_test.sh BUILD_DIR}
if ! command -v systemd-sysusers >/dev/null; then
  echo "systemd-sysusers is not installed"
  exit 77
fi
if ((EUID != 0)); then
  echo "the maintainer scripts run as root; this test too"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null 2>&1
debs=("$scratch"/package/*.deb)
root=$scratch/root
mkdir -p "$root/etc" "$scratch/control"
dpkg-deb -x "${debs[0]}" "$root"
dpkg-deb -e "${debs[0]}" "$scratch/control"
for script in postinst prerm postrm; do
  [[ -x $scratch/control/$script ]] || fail "the package has no executable $script"
done
# A machine's own users and groups, dialout among them.
printf 'root:x:0:0:root:/root:/bin/bash\n' >"$root/etc/passwd"
printf 'root:x:0:\ndialout:x:20:\n' >"$root/etc/group"
run() { DPKG_ROOT=$root DPKG_MAINTSCRIPT_NAME=$1 "$scratch/control/$1" "${@:2}" >/dev/null; }

# 1. Install: the user, in dialout, and its state directory; no timer
# switched on.
run postinst configure ""
grep -q '^tkz98:x:[0-9]*:[0-9]*:.*:/var/lib/tkz98:' "$root/etc/passwd" || fail "no user tkz98: $(cat "$root/etc/passwd")"
grep -q '^dialout:x:20:\(.*,\)\{0,1\}tkz98\(,.*\)\{0,1\}$' "$root/etc/group" || fail "tkz98 is not in dialout: $(grep dialout "$root/etc/group")"
uid=$(sed -n 's/^tkz98:x:\([0-9]*\):.*/\1/p' "$root/etc/passwd")
[[ $(stat -c '%u %a' "$root/var/lib/tkz98" 2>&1) == "$uid 755" ]] ||
  fail "no /var/lib/tkz98 of the user tkz98, mode 755: $(stat -c '%u %a' "$root/var/lib/tkz98" 2>&1)"
[[ ! -e $root/etc/systemd/system/timers.target.wants ]] || fail "installing switched a timer on"
# An upgrade runs it again: the user is made once.
run postinst configure 2.2
(($(grep -c '^tkz98:' "$root/etc/passwd") == 1)) || fail "the upgrade made a second user"

# The service ran and the administrator switched the timer on.
wants=$root/etc/systemd/system/timers.target.wants
mkdir -p "$wants"
ln -s /usr/lib/systemd/system/tkz98.timer "$wants/tkz98.timer"
ln -s /usr/lib/systemd/system/tkz98-daily.timer "$wants/tkz98-daily.timer"
ln -s /usr/lib/systemd/system/other.timer "$wants/other.timer"
printf 'record' >"$root/var/lib/tkz98/tkz98.HIS"

# 2. Remove: the history and the links stay, for a later install.
run prerm remove
run postrm remove
[[ -e $root/var/lib/tkz98/tkz98.HIS && -L $wants/tkz98.timer ]] || fail "removing took the history or the timer's link"

# 3. Purge: both gone, the other timer's link kept.
run postrm purge
[[ ! -e $root/var/lib/tkz98 ]] || fail "purge left /var/lib/tkz98"
[[ ! -L $wants/tkz98.timer && ! -L $wants/tkz98-daily.timer ]] || fail "purge left a timer's link"
[[ -L $wants/other.timer ]] || fail "purge took another timer's link"
echo "maintainer scripts: user and state directory made once, no timer switched on, purge took the state and the timers' links"
