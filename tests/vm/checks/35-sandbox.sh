# The service's sandbox as systemd rates it, and what must still work under
# it: a call sets the clock (its system call filter allows the clock's
# calls), and the wait for the mark takes the real-time priority, which is
# dropped at the setting, not held through the hang-up.  The priority is
# sampled every 20 ms through a call, against the machine's uptime, as the
# journal's monotonic times are.
vm_checks+=(check_sandbox)

check_sandbox() {
  local out result samples fifo set_at ended
  out=$(vm_run 'systemd-analyze security tkz98.service 2>&1 | tail -n 1' || true)
  figure "systemd-analyze security tkz98.service" "$(sed -n 's/.*: \([0-9.]*\) .*/\1/p' <<<"$out")" "" 0 2.0
  vm_run 'systemctl reset-failed tkz98.service 2>/dev/null; systemctl start --no-block tkz98.service
    for i in $(seq 3000); do
      pid=$(systemctl show -P MainPID tkz98.service)
      if [ "$pid" != 0 ]; then
        echo "$(cut -d" " -f1 /proc/uptime) $(ps -o cls= -p "$pid" 2>/dev/null)"
      elif [ $i -gt 50 ]; then
        break
      fi
      sleep 0.02
    done >/run/tkz98-priority' >/dev/null || true
  vm_service_wait 300 || true
  result=$(vm_service_result)
  VM_DETAIL=$(vm_run journalctl -b -u tkz98.service -o cat -n 10) \
    check "a call under the sandbox (result, status: ${result% *})" test "${result% *}" = "success 0"
  samples=$(vm_run "awk '\$2 == \"FF\"' /run/tkz98-priority | wc -l" || true)
  fifo=$(vm_run "awk '\$2 == \"FF\" { t = \$1 } END { print t }' /run/tkz98-priority" || true)
  ended=$(vm_run "awk 'NF == 2 { t = \$1 } END { print t }' /run/tkz98-priority" || true)
  set_at=$(vm_run "journalctl -b -u tkz98.service -o short-monotonic _SYSTEMD_INVOCATION_ID=\$(systemctl show -P InvocationID tkz98.service) |
    sed -n 's/^\[ *\([0-9.]*\)\].*This system clock was set.*/\1/p' | tail -n 1" || true)
  figure "samples of the call at the real-time priority (SCHED_FIFO)" "$samples" "" 1 100
  # The setting's line is written right after the setting: the last sample
  # at the priority comes before it (a sample's 10 ms resolution and its
  # 20 ms period allowed), the run's end seconds after (the hang-up).
  figure "the last sample at the priority minus the setting's line" \
    "$(awk -v f="$fifo" -v s="$set_at" 'BEGIN { if (f != "" && s != "") printf "%.2f", f - s }')" s -3 0.05
  figure "the run's end after the last sample at the priority" \
    "$(awk -v f="$fifo" -v e="$ended" 'BEGIN { if (f != "" && e != "") printf "%.2f", e - f }')" s 2 60
  vm_run rm -f /run/tkz98-priority >/dev/null || true
}
