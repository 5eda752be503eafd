# A failure that may pass (BUSY) is called again, and no more often than
# its limit; the next run of the timer is still made; a failure that
# calling again cannot mend (a port that cannot be opened) is not called
# again.  The five minutes between retries are cut to five seconds (a
# drop-in of the test's in /run, gone at the reboot); the limit is the
# unit's own.
vm_checks+=(check_retry)

# The machine's uptime: runs are counted from it, by the journal's
# monotonic times, which the calls' settings of the clock do not move.
vm_uptime() {
  vm_run "cut -d' ' -f1 /proc/uptime"
}

# How many runs of the service began after the uptime T.
vm_starts_since() {
  vm_run "journalctl -b -u tkz98.service -o short-monotonic | awk -v t='$1' '/Starting tkz98.service/ { s = \$0; sub(/^\\[ */, \"\", s); sub(/\\].*/, \"\", s); if (s + 0 > t) n++ } END { print n + 0 }'"
}

# Waits until the service has ended with no retry waiting and no run has
# begun for 8 s (longer than the test's time between retries).
vm_runs_over() {
  vm_wait_until "$1" 'state() { echo "$(systemctl show -P InvocationID tkz98.service) $(systemctl show -P ActiveState tkz98.service) $(systemctl show -P ActiveState tkz98-retry.timer)"; }
    a=$(state); sleep 8; b=$(state); [[ $a == "$b" && $a =~ (inactive|failed)\ (inactive|failed)$ ]]'
}

check_retry() {
  local since result
  vm_unsynchronise
  vm_quiet
  vm_run 'mkdir -p /run/systemd/system/tkz98-retry.timer.d &&
    printf "[Timer]\nOnActiveSec=\nOnActiveSec=5s\nAccuracySec=1s\n" >/run/systemd/system/tkz98-retry.timer.d/vm-test.conf &&
    systemctl daemon-reload' >/dev/null
  line_start busy
  since=$(vm_uptime)
  vm_probe_fire
  vm_runs_over 300
  figure "calls again after BUSY" "$(($(vm_starts_since "$since") - 1))" calls 3 3
  line_start
  vm_probe_fire
  vm_service_wait 300
  result=$(vm_service_result)
  VM_DETAIL=$(vm_run journalctl -b -u tkz98.service -o cat -n 10) \
    check "the timer's next run after the retries is made and calls (result, status: ${result% *})" test "${result% *}" = "success 0"
  vm_settings /dev/ttyS3
  since=$(vm_uptime)
  vm_probe_fire
  vm_runs_over 120
  result=$(vm_service_result)
  figure "calls again after a port that cannot be opened (result, status: ${result% *})" "$(($(vm_starts_since "$since") - 1))" calls 0 0
  vm_settings /dev/ttyS1
}
