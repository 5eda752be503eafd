# A reboot: the clock comes up from the hardware clock that the last call
# set; the timers are still switched on.
vm_checks+=(check_reboot)

check_reboot() {
  local offset
  vm_reboot || vm_die "the machine did not come back after the reboot"
  read -r offset _ < <(vm_offset 100)
  figure "the clock after a reboot (from the hardware clock) minus this host's" "$offset" ms -1000 1000
  VM_DETAIL=$(vm_run systemctl is-enabled tkz98.timer tkz98-boot.timer) \
    check "the timers are still switched on" vm_run systemctl is-enabled tkz98.timer
}
