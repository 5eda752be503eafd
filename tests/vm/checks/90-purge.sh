# Purge: the state, the settings, the timers' links and the hardware
# clock's group all gone.
vm_checks+=(check_purge)

check_purge() {
  local out
  local status=0
  out=$(vm_run 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tkz' 2>&1) || status=$?
  VM_DETAIL=$(tail -n 20 <<<"$out") check "apt purge tkz" test "$status" = 0
  VM_DETAIL=$(vm_run ls -la /var/lib/tkz98) check "/var/lib/tkz98 is gone" vm_run '! test -e /var/lib/tkz98'
  check "/etc/default/tkz98 is gone" vm_run '! test -e /etc/default/tkz98'
  VM_DETAIL=$(vm_run 'ls -l /etc/systemd/system/*.wants/tkz98*') \
    check "no link to the timers is left" vm_run '! ls /etc/systemd/system/*.wants/tkz98* >/dev/null 2>&1'
  out=$(vm_run stat -L -c "'%G %a'" /dev/rtc0)
  check "/dev/rtc0 is root's again, mode 0600 (now $out)" test "$out" = "root 600"
}
