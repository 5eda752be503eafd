# The call as chrony's reference clock, set up as the manual says: chronyd
# in the machine takes the call's samples through its SOCK socket, steps
# and then disciplines the machine's clock, put 3.5 s wrong with its
# hardware clock, from them, and keeps the hardware clock in step
# (rtcsync, the kernel's eleven-minute mode).  The machine reaches no NTP
# server, so the call is chronyd's only source.  Leaves the machine's
# settings as it found them, chronyd stopped and the kernel unsynchronised.
vm_checks+=(check_refclock)
vm_packages+=(chrony)

check_refclock() {
  local socket=/run/chrony.tkz98.sock out result tracking offset status rtc journal
  # A call of the timers' ends first.
  vm_service_wait 300 || true
  # chronyd runs as _chrony; the drop-in's "+" gives the group its socket
  # with root's privileges.
  out=$(vm_run "printf '%s\n' 'refclock SOCK $socket refid TKZ poll 2 filter 4' 'makestep 0.1 -1' 'rtcsync' \
      >/etc/chrony/conf.d/tkz98.conf &&
    mkdir -p /etc/systemd/system/chrony.service.d &&
    printf '%s\n' '[Service]' \"ExecStartPost=+/bin/sh -c 'chgrp tkz98 $socket && chmod g+w $socket'\" \
      >/etc/systemd/system/chrony.service.d/tkz98.conf &&
    systemctl daemon-reload && systemctl restart chrony 2>&1; ls -l $socket 2>&1") || true
  VM_DETAIL=$out check "chronyd made the socket, writable by the group tkz98" \
    vm_run "test -S $socket && test \$(stat -c %G $socket) = tkz98"
  vm_run "cp /etc/default/tkz98 /root/tkz98.default && echo TKZ_REFCLOCK=sock:$socket >>/etc/default/tkz98 &&
    date -s '3.5 seconds ago' && hwclock --systohc" >/dev/null || true
  vm_service_start
  result=$(vm_service_result)
  journal=$(vm_run journalctl -b -u tkz98.service -o cat _SYSTEMD_INVOCATION_ID="$(vm_run systemctl show -P InvocationID tkz98.service)") || true
  VM_DETAIL=$journal check "the call succeeded (result, status, restarts: $result)" test "$result" = "success 0 0"
  VM_DETAIL=$journal check "the journal says the call measured for the time daemon" \
    grep -q 'Measured TKZ for the time daemon' <<<"$journal"
  vm_wait_until 60 "chronyc -n tracking | grep -q '(TKZ)'" || true
  tracking=$(vm_run chronyc -n tracking) || true
  VM_DETAIL=$tracking check "chronyc tracking: synchronised to TKZ" grep -q 'Reference ID.*(TKZ)' <<<"$tracking"
  note "$(grep -E '^(System time|Last offset)' <<<"$tracking" | paste -sd';' -)"
  read -r offset _ < <(vm_offset 300) || true
  figure "the machine's clock minus this host's, as chronyd set it" "$offset" ms -20 20
  # rtcsync: the kernel's clock counts as synchronised, and the kernel has
  # written the hardware clock from it (it was 3.5 s behind).
  status=$(vm_run "adjtimex -p | awk '\$1 == \"status:\" { print \$2 }'") || true
  check "the kernel's clock is synchronised (status ${status:-none}, without STA_UNSYNC)" test $((${status:-64} & 64)) -eq 0
  vm_wait_until 60 "awk -v r=\$(date -d \"\$(hwclock -r)\" +%s.%N) -v s=\$(date +%s.%N) 'BEGIN { d = r - s; exit !(d > -1.5 && d < 1.5) }'" || true
  rtc=$(vm_run "awk -v r=\$(date -d \"\$(hwclock -r)\" +%s.%N) -v s=\$(date +%s.%N) 'BEGIN { printf \"%.2f\", r - s }'") || true
  figure "the hardware clock minus the clock, kept by rtcsync (3.5 s before)" "$rtc" s -1.5 1.5
  # The kernel is left unsynchronised again, as chronyd found it: a
  # synchronised kernel would go on writing the hardware clock in UTC
  # every eleven minutes, whatever time scale the next call keeps it in.
  vm_run "mv /root/tkz98.default /etc/default/tkz98; rm -f /etc/chrony/conf.d/tkz98.conf /etc/systemd/system/chrony.service.d/tkz98.conf;
    systemctl daemon-reload; systemctl stop chrony; adjtimex --status 64 --maxerror 16000000" >/dev/null || true
}
