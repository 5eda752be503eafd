# The hardware clock against the system clock at the hardware clock's own
# second edges (its update interrupt), after a call, in UTC and in local
# time, beside what hwclock --systohc gives on the same machine.  Ends with
# the hardware clock in UTC again (the next call sets it so).
vm_checks+=(check_rtc)

# The median of the system clock minus the hardware clock's over 5 edges.
vm_rtc_edges() {
  vm_run rtcedge /dev/rtc0 "$1" 5 | sort -n | sed -n 3p
}

check_rtc() {
  local zone result
  vm_unsynchronise
  vm_quiet
  for zone in utc local; do
    if [[ $zone == local ]]; then
      vm_run 'printf "0.0 0 0\n0\nLOCAL\n" >/etc/adjtime' >/dev/null
      vm_service_start
      result=$(vm_service_result)
      VM_DETAIL=$(vm_run journalctl -b -u tkz98.service -o cat -n 10) \
        check "a call with the hardware clock in local time (result, status: ${result% *})" test "${result% *}" = "success 0"
    fi
    figure "system minus hardware clock at its edges after a call, ${zone^^}" "$(vm_rtc_edges "$zone")" ms -10 10
    # hwclock is the yardstick, not under test: its figure stands beside.
    vm_run hwclock --systohc >/dev/null
    note "     the same after hwclock --systohc, ${zone^^}: $(vm_rtc_edges "$zone") ms"
  done
  vm_run rm -f /etc/adjtime >/dev/null
}
