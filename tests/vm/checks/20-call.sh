# The timer starts the service a few minutes after boot; it calls through
# the machine's 8250 and sets its clock, put 3.5 s wrong, from the service
# on this host: the machine's clock against this host's after the call,
# and the journal's lines of the run.
vm_checks+=(check_call)

check_call() {
  local result offset journal boot_call uptime
  vm_run "date -s '3.5 seconds ago'" >/dev/null
  boot_call=$(vm_timer_property NextElapseUSecMonotonic)
  uptime=$(vm_run "cut -d' ' -f1 /proc/uptime")
  if ((boot_call <= 600000000)); then
    vm_say "waiting for the timer's call, $(awk -v b="$boot_call" -v u="$uptime" 'BEGIN { printf "%.0f", b / 1e6 - u }') s from now"
    vm_wait_until $((boot_call / 1000000 + 120)) '(( $(busctl get-property org.freedesktop.systemd1 /org/freedesktop/systemd1/unit/tkz98_2etimer org.freedesktop.systemd1.Timer LastTriggerUSec | cut -d" " -f2) > 0 ))'
    check "tkz98.timer started the service after boot" test "$(vm_timer_property LastTriggerUSec)" -gt 0
  else
    check "tkz98.timer's call after boot comes within 10 min (a timer of the test's calls instead)" false
    vm_probe_fire
  fi
  vm_service_wait 300
  result=$(vm_service_result)
  VM_DETAIL=$(vm_run journalctl -b -u tkz98.service -o cat -n 20) \
    check "the call succeeded (result, status, restarts: $result)" test "$result" = "success 0 0"
  read -r offset _ < <(vm_offset 300)
  figure "the machine's clock minus this host's after the call" "$offset" ms -20 20
  journal=$(vm_run journalctl -b -u tkz98.service -o cat _SYSTEMD_INVOCATION_ID="$(vm_run systemctl show -P InvocationID tkz98.service)")
  VM_DETAIL=$journal check "the journal's lines are plain (no escape sequence, no carriage return)" \
    bash -c '! grep -q $'"'"'[\e\r]'"'"' <<<"$1"' _ "$journal"
  VM_DETAIL=$journal check "the journal says the clock was set" grep -q 'This system clock was set' <<<"$journal"
}
