# The timer starts the service a few minutes after boot; it calls through
# the machine's 8250 and sets its clock, put 3.5 s wrong, from the service
# on this host: the machine's clock against this host's after the call,
# and the journal's lines of the run.  The timers are stopped afterwards,
# so that the checks up to the reboot start the service themselves.
vm_checks+=(check_call)

check_call() {
  local result offset delay journal minutes wait
  vm_run "date -s '3.5 seconds ago'" >/dev/null
  minutes=$(vm_boot_call_minutes)
  if [[ -n $minutes ]] && awk -v m="$minutes" 'BEGIN { exit !(m <= 10) }'; then
    wait=$(awk -v m="$minutes" -v u="$(vm_run "cut -d' ' -f1 /proc/uptime")" 'BEGIN { w = m * 60 - u; printf "%d", w < 0 ? 0 : w }')
    vm_say "waiting for the timer's call after boot, in $wait s"
    vm_wait_until $((wait + 120)) '(( $(systemctl show -P ExecMainExitTimestampMonotonic tkz98.service) > 0 ))'
    check "a timer started the service after boot" vm_run '(( $(systemctl show -P ExecMainExitTimestampMonotonic tkz98.service) > 0 ))'
  else
    check "a timer's call after boot comes within 10 min (a timer of the test's calls instead)" false
    vm_probe_fire
  fi
  vm_service_wait 300
  result=$(vm_service_result)
  VM_DETAIL=$(vm_run journalctl -b -u tkz98.service -o cat -n 20) \
    check "the call succeeded (result, status: $result)" test "${result% *}" = "success 0"
  read -r offset delay < <(vm_offset 300)
  # Less the third of a millisecond of the wire's 8.333 ms that the line's
  # whole milliseconds leave out.
  figure "the machine's clock minus this host's after the call (round trip $delay ms)" \
    "$(awk -v o="$offset" 'BEGIN { printf "%.3f", o - 0.333 }')" ms -5 5
  journal=$(vm_run journalctl -b -u tkz98.service -o cat _SYSTEMD_INVOCATION_ID="$(vm_run systemctl show -P InvocationID tkz98.service)")
  VM_DETAIL=$journal check "the journal's lines are plain (no escape sequence, no carriage return)" \
    bash -c '! grep -q $'"'"'[\e\r]'"'"' <<<"$1"' _ "$journal"
  VM_DETAIL=$journal check "the journal says the clock was set" grep -q 'This system clock was set' <<<"$journal"
  vm_quiet
}
