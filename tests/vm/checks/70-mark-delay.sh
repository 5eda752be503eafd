# The mark as it comes off a real port: calls through the machine's 8250
# (qemu's emulated 16550A: a FIFO of 16, the driver's trigger of 8 at
# 2400 bit/s and of 1 below) at each line speed, each with a virtual clock
# in the machine, whose setting error is measured against this host's
# clock (many round trips, the least delayed); beside them the same calls
# over a pseudo-terminal on this host.  Three ways of running:
#   service   the service's user with the rights 60-tkz98-port.rules gives
#             it: the trigger is lowered to one byte for the call
#   accounted the same user, the trigger readable but not writable: the
#             FIFO's time-out is subtracted as the trigger tells
#   user      a user of the port (group dialout) without either: nothing
#             of the FIFO is known, and nothing of it is subtracted
# The figures are the median and the range of VM_MARK_CALLS calls (default
# 3) for each speed and way; the bound is the one of the 2400 bit/s
# service calls, within 2 ms of the truth.
#
# qemu hands the guest's UART each byte the moment tkzline writes it, with
# no time on the wire, so tkzline's modem delays every byte by the wire's
# character time (whole milliseconds, --delay; the rest of it is taken out
# of the figures) as the cable of a real port would.  What no VM shows is a
# real modem's own delay between the telephone line and its serial port.
vm_checks+=(check_mark_delay)

# Ten bits a character, in microseconds.
mark_character_us() { echo $((10000000 / $1)); }

# One call in the machine as USER at SPEED bit/s: prints the clock's error
# after it, in ms against this host's clock (the machine's own clock's
# offset included), or nothing when the call failed; the run's diagnostics
# go to $VM_TMP/mark.err.
mark_vm_call() {
  local user=$1 speed=$2 out offset
  out=$(vm_run "d=\$(mktemp -d /run/tkz-mark.XXXXXX) && echo 0 >\$d/clock && chown -R $user \$d &&
    runuser -u $user -- env TKZ_PORT=/dev/ttyS1 TKZ_CLOCK=file:\$d/clock TKZ_STATE_DIR=\$d TKZ_RTC=none \
      TKZ_LOCK_DIR=\$d tkz98 B S$speed L0471234567 >/dev/null 2>\$d/err; s=\$?;
    echo \"status \$s clock \$(cat \$d/clock)\"; sed 's/^/err /' \$d/err; rm -rf \$d") || return 0
  grep '^err ' <<<"$out" | cut -c5- >"$VM_TMP/mark.err"
  local status clock
  read -r _ status _ clock < <(grep '^status ' <<<"$out")
  [[ $status == 0 && -n $clock ]] || return 0
  read -r offset _ < <(vm_offset 100)
  awk -v c="$clock" -v o="$offset" 'BEGIN { printf "%.3f\n", c / 1000 + o }'
}

# One call over a pseudo-terminal on this host at SPEED bit/s: the clock's
# error after it, in ms.
mark_pty_call() {
  local speed=$1 dir line_pid device status clock
  dir=$(mktemp -d "$VM_TMP/pty.XXXXXX")
  echo 0 >"$dir/clock"
  TZ=JST-9 "$VM_BIN/tkzline" --once >"$dir/line.out" 2>"$dir/line.err" &
  line_pid=$!
  for _ in $(seq 50); do
    device=$(head -n 1 "$dir/line.out" 2>/dev/null || true)
    [[ -n $device ]] && break
    sleep 0.1
  done
  TZ=JST-9 TKZ_PORT=$device TKZ_CLOCK=file:$dir/clock TKZ_STATE_DIR=$dir TKZ_RTC=none TKZ_LOCK_DIR=$dir \
    "$VM_BIN/tkz98" B "S$speed" L0471234567 >/dev/null 2>&1 && status=0 || status=$?
  wait "$line_pid" 2>/dev/null || true
  clock=$(cat "$dir/clock")
  rm -rf "$dir"
  [[ $status == 0 ]] && awk -v c="$clock" 'BEGIN { printf "%.3f\n", c / 1000 }'
  return 0
}

# "median min max n" of the numbers on standard input.
mark_summary() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "none none none 0"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f %.2f %.2f %d\n", m, v[1], v[NR], NR }'
}

check_mark_delay() {
  local calls=${VM_MARK_CALLS:-3} speed way i e character wire rest trigger mode timers m lo hi n
  # The service's timers keep off the port meanwhile; those that were on
  # are switched on again at the end.
  timers=$(vm_run 'systemctl list-units --type=timer --state=active --plain --no-legend "tkz98*" | cut -d" " -f1' | tr '\n' ' ')
  [[ -z ${timers// /} ]] || vm_run "systemctl stop $timers" >/dev/null
  vm_service_wait 300
  vm_run 'id caller >/dev/null 2>&1 || useradd -r -M -G dialout caller' >/dev/null
  mode=$(vm_run stat -c "'%G %a'" /sys/class/tty/ttyS1/rx_trig_bytes)
  VM_DETAIL=$mode check "rx_trig_bytes of ttyS1 is the group tkz98's, mode 0660 (now $mode)" test "$mode" = "tkz98 660"
  note "the machine's ttyS1: $(vm_run 'cd /sys/class/tty/ttyS1 && for a in type xmit_fifo_size flags rx_trig_bytes; do printf "%s %s; " $a "$(cat $a)"; done')"
  # The driver sets a trigger of one byte below 2400 bit/s and never raises
  # it again: the trigger a port has at 2400 bit/s after boot.
  vm_run 'echo 8 >/sys/class/tty/ttyS1/rx_trig_bytes' >/dev/null
  for speed in 2400 1200 300; do
    character=$(mark_character_us "$speed")
    wire=$((character / 1000))
    rest=$(awk -v c="$character" -v w="$wire" 'BEGIN { printf "%.3f", (c - w * 1000) / 1000 }')
    line_start --delay "$wire"
    trigger=$(vm_run "stty -F /dev/ttyS1 $speed && cat /sys/class/tty/ttyS1/rx_trig_bytes")
    for way in service accounted user; do
      [[ $way == accounted ]] && vm_run chmod 0640 /sys/class/tty/ttyS1/rx_trig_bytes >/dev/null
      : >"$VM_TMP/mark.$way.$speed"
      for ((i = 0; i < calls; i++)); do
        case $way in
          user) e=$(mark_vm_call caller "$speed") ;;
          *) e=$(mark_vm_call tkz98 "$speed") ;;
        esac
        [[ -n $e ]] && awk -v e="$e" -v r="$rest" 'BEGIN { printf "%.3f\n", e - r }' >>"$VM_TMP/mark.$way.$speed"
      done
      [[ $way == accounted ]] && vm_run chmod 0660 /sys/class/tty/ttyS1/rx_trig_bytes >/dev/null
      [[ -s $VM_TMP/mark.err ]] && note "$way at $speed bit/s said: $(head -n 1 "$VM_TMP/mark.err")"
      read -r m lo hi n < <(mark_summary <"$VM_TMP/mark.$way.$speed")
      note "$(printf '%4d bit/s %-9s (trigger %s): setting error median %s ms, %s to %s, %s of %s calls' \
        "$speed" "$way" "$trigger" "$m" "$lo" "$hi" "$n" "$calls")"
      [[ $speed == 2400 && $way == service ]] && figure "the 2400 bit/s setting error through the 8250, median" "$m" ms -2 2
    done
    local after
    after=$(vm_run cat /sys/class/tty/ttyS1/rx_trig_bytes)
    check "rx_trig_bytes is put back after the calls at $speed bit/s ($trigger, now $after)" test "$after" = "$trigger"
    : >"$VM_TMP/mark.pty.$speed"
    for ((i = 0; i < calls; i++)); do mark_pty_call "$speed" >>"$VM_TMP/mark.pty.$speed"; done
    read -r m lo hi n < <(mark_summary <"$VM_TMP/mark.pty.$speed")
    note "$(printf '%4d bit/s %-9s: setting error median %s ms, %s to %s, %s of %s calls' "$speed" "pty" "$m" "$lo" "$hi" "$n" "$calls")"
  done
  mark_service_call
  line_start
  [[ -z ${timers// /} ]] || vm_run "systemctl start $timers" >/dev/null
}

# The service itself, in its unit's sandbox (a read-only /sys but for what
# the unit opens), at 2400 bit/s with the driver's trigger of 8: the
# machine's clock after the call tells whether the trigger was lowered
# (else the FIFO's delay would be in it), and the trigger is 8 again after.
mark_service_call() {
  local result offset after
  vm_run "cp /etc/default/tkz98 /run/tkz98.default &&
    sed -i 's|^TKZ98_OPTIONS=\"\(.*\)\"|TKZ98_OPTIONS=\"\1 S2400\"|' /etc/default/tkz98 &&
    echo 8 >/sys/class/tty/ttyS1/rx_trig_bytes" >/dev/null
  line_start --delay 4
  vm_service_start
  result=$(vm_service_result)
  VM_DETAIL=$(vm_run journalctl -b -u tkz98.service -o cat -n 20) check "the service's call at 2400 bit/s succeeded ($result)" test "$result" = "success 0 0"
  read -r offset _ < <(vm_offset 200)
  # Less the part of the wire's 4.167 ms that tkzline's whole milliseconds leave out.
  figure "the machine's clock minus this host's after the service's call at 2400 bit/s" \
    "$(awk -v o="$offset" 'BEGIN { printf "%.3f", o - 0.167 }')" ms -5 5
  after=$(vm_run cat /sys/class/tty/ttyS1/rx_trig_bytes)
  check "the service put the trigger back (8, now $after)" test "$after" = 8
  vm_run "mv /run/tkz98.default /etc/default/tkz98" >/dev/null
}
