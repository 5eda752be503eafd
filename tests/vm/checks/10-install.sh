# The package installed as the README says, as an administrator meets it:
# its user, its state directory, the hardware clock's group, lintian.  Then
# the settings a user of the machine's second serial port puts in, and the
# timer switched on.
vm_checks+=(check_install)

check_install() {
  local out tags
  tags=$(TMPDIR=$VM_TMP lintian --info --pedantic "$VM_DEB" 2>&1 | grep -v '^running with root privileges' | grep -E '^[EW]: ' || true)
  VM_DETAIL=$tags check "lintian: no error or warning in ${VM_DEB##*/}" test -z "$tags"
  vm_put "$VM_DEB" /root/tkz.deb || vm_die "cannot copy the package"
  local status=0
  out=$(vm_run 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q /root/tkz.deb' 2>&1) || status=$?
  VM_DETAIL=$(tail -n 20 <<<"$out") check "apt install ./${VM_DEB##*/}" test "$status" = 0
  VM_DETAIL=$(vm_run 'getent passwd tkz98; id tkz98') check "the user tkz98 exists" vm_run getent passwd tkz98
  VM_DETAIL=$(vm_run 'ls -ld /var/lib/tkz98 2>&1') check "/var/lib/tkz98 exists from installation on" vm_run test -d /var/lib/tkz98
  out=$(vm_run stat -L -c "'%G %a'" /dev/rtc0)
  VM_DETAIL=$out check "/dev/rtc0 is the group tkz98's, mode 0660 (now $out)" test "$out" = "tkz98 660"
  vm_settings /dev/ttyS1
  # The timers switched on as the README says.
  local enable
  enable=$(sed -n 's/^sudo \(systemctl enable --now [^#]*\).*/\1/p' "$VM_SOURCE/README.md" | head -n 1)
  out=$(vm_run "$enable >/dev/null 2>&1 && systemctl is-active ${enable#systemctl enable --now }")
  VM_DETAIL=$out check "${enable:-systemctl enable --now (not found in the README)}: the timers are active" \
    test -n "$enable" -a -z "$(grep -vx active <<<"$out")"
  # The call after boot: how long after boot the timer's first run comes.
  figure "the timer's call after boot comes after" "$(vm_boot_call_minutes)" min 0 10
}

# The settings file as an administrator writes it: the modem on PORT and
# the options of every run (without E1, so that each run calls; the
# checks count calls).
vm_settings() {
  vm_run "sed -i -e 's|^TKZ_PORT=.*|TKZ_PORT=$1|' -e 's|^TKZ98_OPTIONS=.*|TKZ98_OPTIONS=\"U F L0471234567\"|' /etc/default/tkz98"
}

# How long after boot the first of the service's timers fires.
vm_boot_call_minutes() {
  local timer next best=
  for timer in $(vm_run systemctl show -P TriggeredBy tkz98.service); do
    next=$(vm_timer_property NextElapseUSecMonotonic "$timer")
    [[ $next =~ ^[0-9]+$ && $next != 0 && $next != 18446744073709551615 ]] || continue  # none: 0 or infinity
    [[ -n $best ]] && ((best <= next)) || best=$next
  done
  [[ -z $best ]] || awk -v u="$best" 'BEGIN { printf "%.1f\n", u / 6e7 }'
}
