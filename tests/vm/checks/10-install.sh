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
  out=$(vm_run 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q /root/tkz.deb' 2>&1) ||
    VM_DETAIL=$(tail -n 20 <<<"$out") check "apt install of the package" false
  VM_DETAIL=$(vm_run 'getent passwd tkz98; id tkz98') check "the user tkz98 exists" vm_run getent passwd tkz98
  VM_DETAIL=$(vm_run 'ls -ld /var/lib/tkz98 2>&1') check "/var/lib/tkz98 exists from installation on" vm_run test -d /var/lib/tkz98
  out=$(vm_run stat -L -c "'%G %a'" /dev/rtc0)
  VM_DETAIL=$out check "/dev/rtc0 is the group tkz98's, mode 0660 (now $out)" test "$out" = "tkz98 660"
  vm_settings /dev/ttyS1
  out=$(vm_run 'systemctl enable --now tkz98.timer 2>&1 && systemctl is-active tkz98.timer')
  VM_DETAIL=$out check "the timer switched on" test "$(tail -n 1 <<<"$out")" = active
  # The call after boot: how long after boot the timer's first run comes.
  figure "the timer's call after boot comes after" "$(vm_boot_call_minutes)" min 0 10
}

# The settings file as an administrator writes it: the modem on PORT and
# the options of every run (without E1, so that each run calls; the
# checks count calls).
vm_settings() {
  vm_run "sed -i -e 's|^TKZ_PORT=.*|TKZ_PORT=$1|' -e 's|^TKZ98_OPTIONS=.*|TKZ98_OPTIONS=\"U F L0471234567\"|' /etc/default/tkz98"
}

vm_boot_call_minutes() {
  awk -v u="$(vm_timer_property NextElapseUSecMonotonic)" 'BEGIN { printf "%.1f\n", u / 6e7 }'
}
