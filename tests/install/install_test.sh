#!/usr/bin/env bash
# Installs the build into scratch directories as `cmake --install` does for
# a user (DESTDIR, two prefixes), runs the installed tkz98 --version, builds
# the Debian package and checks what it holds.
set -euo pipefail
build=${1:?usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION}
source=${2:?}
version=${3:?}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# What the /usr tree holds: a program for every section-1 page, every page
# in its section (compressed), the README, the udev example, the copyright
# and changelog, the units, the service's user and state directory, the
# rules of the hardware clock and of the serial ports, and the settings.
expected=(usr/share/doc/tkz/README.md usr/share/doc/tkz/60-tkz98-modem.rules
  usr/share/doc/tkz/copyright usr/share/doc/tkz/changelog.gz
  usr/lib/systemd/system/tkz98.service usr/lib/systemd/system/tkz98.timer
  usr/lib/systemd/system/tkz98-daily.timer usr/lib/systemd/system/tkz98-retry.timer etc/default/tkz98
  usr/lib/sysusers.d/tkz98.conf usr/lib/tmpfiles.d/tkz98.conf usr/lib/udev/rules.d/60-tkz98-rtc.rules
  usr/lib/udev/rules.d/60-tkz98-port.rules)
for page in "$source"/man/*.[1-9]; do
  name=${page##*/}
  expected+=("usr/share/man/man${name##*.}/$name.gz")
  [[ $name == *.1 ]] && expected+=("usr/bin/${name%.1}")
done

# 1. Under /usr, into a DESTDIR, as a package is laid out.
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
for path in "${expected[@]}"; do
  [[ -e $root/$path ]] || fail "cmake --install did not install /$path"
done
[[ -x $root/usr/bin/tkz98 ]] || fail "/usr/bin/tkz98 is not executable"
top=$(cd "$root" && echo *)
[[ $top == "etc usr" ]] || fail "installed outside /etc and /usr: $top"
first=$("$root/usr/bin/tkz98" --version | head -n 1)
[[ $first == *" $version"* ]] || fail "installed tkz98 --version says '$first', not $version"
gzip -dc "$root/usr/share/man/man1/tkz98.1.gz" | grep -q "^\.TH .*\"TKZ $version\"" ||
  fail "tkz98.1 does not carry the version"
gzip -dc "$root/usr/share/doc/tkz/changelog.gz" | head -n 1 | grep -q "^tkz ($version) " ||
  fail "the changelog's first entry is not version $version"
grep -qx 'ExecStart=/usr/bin/tkz98 $TKZ98_OPTIONS' "$root/usr/lib/systemd/system/tkz98.service" ||
  fail "the service does not start /usr/bin/tkz98"
grep -qx 'EnvironmentFile=/etc/default/tkz98' "$root/usr/lib/systemd/system/tkz98.service" ||
  fail "the service does not read /etc/default/tkz98"
# The installed programs keep and find the history in /var/lib/tkz98, the
# service's state directory, where the build tree's keep it beside them.
# (The first line names the history: "History FILE" or "FILE: no history file".)
state_of() { env -u TKZ_STATE_DIR "$1" -U 2>/dev/null | sed -n '1{s/^History //;s/: .*//;p}'; }
[[ $(state_of "$root/usr/bin/tkzhist") == /var/lib/tkz98/tkz98.HIS ]] ||
  fail "the installed tkzhist looks for $(state_of "$root/usr/bin/tkzhist")"
[[ $(state_of "$build/bin/tkzhist") == "$build/bin/tkz98.HIS" ]] ||
  fail "tkzhist in the build tree looks for $(state_of "$build/bin/tkzhist")"
# tkz98 itself: a copy of the build tree's keeps its history beside itself
# (a port that cannot be opened still writes it); the installed one checks
# /var/lib/tkz98 before anything else, and where that directory is missing
# (it is the service's) stops with 11 before it opens the port.
echo 0 >"$scratch/clock"
mkdir "$scratch/tree"
cp "$build/bin/tkz98" "$scratch/tree/"
status=0
env -u TKZ_STATE_DIR TKZ_PORT="$scratch/no-port" TKZ_CLOCK="file:$scratch/clock" "$scratch/tree/tkz98" U </dev/null \
  >/dev/null 2>&1 || status=$?
((status == 2)) && [[ -s $scratch/tree/tkz98.HIS ]] || fail "the build tree's tkz98 ended with $status, history beside it: $(ls "$scratch/tree")"
if [[ ! -e /var/lib/tkz98 ]]; then
  status=0
  env -u TKZ_STATE_DIR TKZ_PORT="$scratch/no-port" TKZ_CLOCK="file:$scratch/clock" "$root/usr/bin/tkz98" U </dev/null \
    >/dev/null 2>&1 || status=$?
  ((status == 11)) || fail "the installed tkz98 without /var/lib/tkz98 ended with $status, not 11"
fi
grep -qx 'u tkz98 .*' "$root/usr/lib/sysusers.d/tkz98.conf" && grep -qx 'User=tkz98' "$root/usr/lib/systemd/system/tkz98.service" ||
  fail "the service does not run as the user sysusers.d makes"

# 2. Any other prefix keeps everything below it, the settings included.
other=$scratch/other
DESTDIR=$other cmake --install "$build" --prefix /opt/tkz >/dev/null
for path in bin/tkz98 etc/default/tkz98 lib/systemd/system/tkz98.service share/man/man5/tkz98.5.gz \
  lib/sysusers.d/tkz98.conf; do
  [[ -e $other/opt/tkz/$path ]] || fail "not installed below /opt/tkz: $path"
done
grep -qx 'ExecStart=/opt/tkz/bin/tkz98 $TKZ98_OPTIONS' "$other/opt/tkz/lib/systemd/system/tkz98.service" ||
  fail "the service under /opt/tkz does not start /opt/tkz/bin/tkz98"

# 3. The Debian package of the same tree.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
debs=("$scratch"/package/*.deb)
((${#debs[@]} == 1)) || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in "${expected[@]}"; do
  grep -qx "./$path" <<<"$listing" || fail "the package lacks /$path"
done
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version)"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "the package has no maintainer"
[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "the package depends on: $(dpkg-deb -f "$deb" Depends)"
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
[[ $conffiles == /etc/default/tkz98 ]] || fail "conffiles: $conffiles"
dpkg-deb -x "$deb" "$scratch/unpacked"
first=$("$scratch/unpacked/usr/bin/tkz98" --version | head -n 1)
[[ $first == *" $version"* ]] || fail "packaged tkz98 --version says '$first'"
cmp -s "$scratch/unpacked/usr/lib/systemd/system/tkz98.service" "$root/usr/lib/systemd/system/tkz98.service" ||
  fail "the packaged service differs from the one installed under /usr"
echo "installed and packaged: $(basename "$deb"), $(wc -l <<<"$listing") entries"
