# The virtual machine test's library, sourced by scripts/vm_test.sh and by
# the checks in tests/vm/checks/.  A Debian 12 machine in qemu: the first
# serial port is its console (a log file), the second is joined to a pty
# of tkzline on this host, so that a call runs through the guest kernel's
# 8250 driver and this host's clock is the true time; a virtio console
# port carries the agent's requests (guest/agent.sh).  Nothing here sets
# this host's clock.
#
# What a check uses:
#   vm_run CMD...        runs CMD (one bash command line) in the machine as
#                        root; prints its output (stdout and stderr), returns
#                        its status.  VM_TIMEOUT (s) bounds the wait.
#   vm_put FILE PATH     copies a host file into the machine (mode 0644)
#   vm_offset [N]        the machine's clock minus this host's, by N round
#                        trips (default 200), the least delayed one: prints
#                        "OFFSET_MS DELAY_MS"
#   vm_reboot            reboots the machine and waits for its agent
#   vm_wait_until SECONDS CMD   runs CMD in the machine every second until
#                        it succeeds (0) or SECONDS pass (1)
#   line_start [ARG]...  a new tkzline (its options and scenarios) on the
#                        machine's second serial port, in place of the one
#                        before; its trace of the line goes to $vm_line_log;
#                        each byte is delayed by a character's time at 1200
#                        bit/s unless a --delay is given
#   figure LABEL VALUE UNIT LOW HIGH   one result: VALUE (a number) within
#                        [LOW, HIGH] passes; printed beside its bound
#   check LABEL CMD...   one result: CMD's success passes; with VM_DETAIL
#                        set (text), that is printed on a failure
#   note TEXT            one line of information (no result)
# Checks that need more Debian packages in the image add them to
# vm_packages when they are sourced (the image is rebuilt for a new list).

vm_packages=(systemd-sysv udev dbus linux-image-amd64 kmod procps util-linux-extra tzdata adjtimex)
VM_TIMEOUT=${VM_TIMEOUT:-120}
# The same machine at every run, so that the timer's fixed random delay is.
VM_MACHINE_ID=5ec0a1d2b3c4d5e6f708192a3b4c5d6e
vm_passed=0
vm_failed=0
vm_request=0
vm_qemu_pid=
vm_line_pid=
vm_line_device=

vm_say() { printf 'vm: %s\n' "$*"; }
vm_die() {
  printf 'vm: %s\n' "$*" >&2
  exit 1
}

note() { printf '  %s\n' "$*"; }

figure() {
  local label=$1 value=$2 unit=$3 low=$4 high=$5 verdict
  if [[ -n $value ]] && awk -v v="$value" -v l="$low" -v h="$high" 'BEGIN { exit !(v >= l && v <= h) }'; then
    verdict=ok
    vm_passed=$((vm_passed + 1))
  else
    verdict=FAIL
    vm_failed=$((vm_failed + 1))
  fi
  printf '  %-4s %s: %s %s (bound %s to %s %s)\n' "$verdict" "$label" "${value:-none}" "$unit" "$low" "$high" "$unit"
}

check() {
  local label=$1
  shift
  if "$@" >/dev/null 2>&1; then
    printf '  ok   %s\n' "$label"
    vm_passed=$((vm_passed + 1))
  else
    printf '  FAIL %s\n' "$label"
    [[ -z ${VM_DETAIL:-} ]] || printf '%s\n' "$VM_DETAIL" | head -n 20 | sed 's/^/         /'
    vm_failed=$((vm_failed + 1))
  fi
}

# The mirror that apt uses on this host: its Debian 12 sources files.
vm_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && grep -Eq '[[:space:]]bookworm([[:space:]]|-|$)' "$f" && printf '%s\n' "$f"
  done
  return 0
}

# Builds the image unless one of the same inputs is cached: VM_IMAGE (raw,
# ext4 without partitions), VM_KERNEL and VM_INITRD.
vm_image() {
  local sources key dir
  mapfile -t sources < <(vm_sources)
  ((${#sources[@]})) || vm_die "no Debian 12 source of apt found in /etc/apt"
  # What goes into the image, and so its key: the packages, the sources,
  # mmdebstrap's options and the files that customize the tree.
  local options=(--mode=root --variant=apt --format=directory
    --aptopt='Acquire::Check-Valid-Until "false"' --aptopt='Acquire::Languages "none"')
  key=$(
    {
      printf '%s\n' "${vm_packages[@]}" "${options[@]}"
      cat "${sources[@]}" "$VM_LIB_DIR"/guest/customize.sh "$VM_LIB_DIR"/guest/agent.sh "$VM_LIB_DIR"/guest/*.service
    } | sha256sum | cut -c1-16
  )
  dir=$VM_DIR/image-$key
  VM_IMAGE=$dir/root.img
  VM_KERNEL=$dir/vmlinuz
  VM_INITRD=$dir/initrd.img
  if [[ -f $dir/done ]]; then
    vm_say "image $key (cached)"
    return 0
  fi
  rm -rf "$VM_DIR"/image-*
  mkdir -p "$dir"
  vm_say "building image $key with mmdebstrap (log: $dir/mmdebstrap.log)"
  local tree=$dir/tree packages
  packages=$(IFS=,; printf '%s' "${vm_packages[*]}")
  if ! TMPDIR=$VM_TMP mmdebstrap "${options[@]}" --include="$packages" \
    --customize-hook="$VM_LIB_DIR/guest/customize.sh \"\$1\" $VM_LIB_DIR/guest" \
    bookworm "$tree" "${sources[@]}" >"$dir/mmdebstrap.log" 2>&1; then
    tail -n 20 "$dir/mmdebstrap.log" >&2
    vm_die "mmdebstrap failed"
  fi
  cp "$tree"/boot/vmlinuz-* "$VM_KERNEL"
  cp "$tree"/boot/initrd.img-* "$VM_INITRD"
  mkfs.ext4 -q -F -L tkzvm -d "$tree" "$VM_IMAGE" 2G >>"$dir/mmdebstrap.log" 2>&1 || vm_die "mkfs.ext4 failed"
  rm -rf "$tree"
  touch "$dir/done"
}

# The round trip to the agent: one request line, one answer line.
vm_send() { printf '%s\n' "$*" >&"$vm_in"; }
vm_receive() {
  local timeout=$1 line
  while IFS= read -r -t "$timeout" -u "$vm_out" line; do
    case $line in
      READY*) continue ;;  # an agent restarted
      *)
        printf '%s\n' "$line"
        return 0
        ;;
    esac
  done
  return 1
}

vm_run() {
  local cmd=$* id reply rid rc out
  vm_request=$((vm_request + 1))
  id=$vm_request
  vm_send "R $id $(printf '%s' "$cmd" | base64 -w0)"
  while :; do
    reply=$(vm_receive "$VM_TIMEOUT") || {
      echo "vm: no answer to: $cmd" >&2
      return 124
    }
    read -r _ rid rc out <<<"$reply"
    [[ $rid == "$id" ]] && break
  done
  [[ -z $out ]] || base64 -d <<<"$out"
  [[ -z $out ]] || echo
  return "$rc"
}

vm_put() {
  local file=$1 path=$2 id reply size
  vm_request=$((vm_request + 1))
  id=$vm_request
  size=$(stat -c %s "$file")
  vm_send "P $id $size $(printf '%s' "$path" | base64 -w0)"
  cat "$file" >&"$vm_in"
  reply=$(vm_receive "$VM_TIMEOUT") || return 124
  [[ $reply == "P $id 0" ]]
}

vm_offset() {
  local n=${1:-200} i t0 t1 reply best_delay= best_offset= delay offset g
  for ((i = 0; i < n; i++)); do
    t0=$EPOCHREALTIME
    vm_send T
    reply=$(vm_receive 10) || return 1
    t1=$EPOCHREALTIME
    g=${reply#T }
    t0=${t0/./}
    t1=${t1/./}
    g=${g/./}
    delay=$((t1 - t0))
    offset=$((2 * g - t0 - t1))  # twice the offset, in microseconds
    if [[ -z $best_delay ]] || ((delay < best_delay)); then
      best_delay=$delay
      best_offset=$offset
    fi
  done
  awk -v o="$best_offset" -v d="$best_delay" 'BEGIN { printf "%.3f %.3f\n", o / 2000, d / 1000 }'
}

vm_wait_until() {
  local seconds=$1 end
  shift
  end=$((SECONDS + seconds))
  while ((SECONDS < end)); do
    vm_run "$@" >/dev/null 2>&1 && return 0
    sleep 1
  done
  return 1
}

vm_wait_ready() {
  local line
  while IFS= read -r -t "$1" -u "$vm_out" line; do
    [[ $line == READY* ]] && return 0
  done
  return 1
}

# QMP, qemu's monitor: one command, its answer (events skipped).
vm_qmp() {
  local line
  printf '%s\n' "$1" >&"$vm_qmp_in"
  while IFS= read -r -t 10 -u "$vm_qmp_out" line; do
    [[ $line == *'"event"'* ]] && continue
    printf '%s\n' "$line"
    [[ $line == *'"return"'* ]]
    return
  done
  return 1
}

line_start() {
  local old=$vm_line_pid log device
  log=$VM_RUN/tkzline.$((++vm_request)).log
  # qemu hands the machine's UART each byte the moment tkzline writes it,
  # with no time on the wire: unless told otherwise, the modem delays each
  # byte by a character's time at the service's 1200 bit/s (8.3 ms, in
  # whole milliseconds), as a real cable would.
  local delay=(--delay 8)
  [[ " $* " != *" --delay "* ]] || delay=()
  # The service's clock is Tokyo's, as the machine's is.
  TZ=JST-9 "$VM_BIN/tkzline" --verbose "${delay[@]}" "$@" >"$log.out" 2>"$log" &
  vm_line_pid=$!
  local i
  for ((i = 0; i < 50; i++)); do
    device=$(head -n 1 "$log.out" 2>/dev/null || true)
    [[ -n $device ]] && break
    sleep 0.1
  done
  [[ -n $device ]] || vm_die "tkzline gave no device: $(cat "$log")"
  vm_line_device=$device
  vm_line_log=$log
  if [[ -n $old ]]; then
    vm_qmp "{\"execute\":\"chardev-change\",\"arguments\":{\"id\":\"line\",\"backend\":{\"type\":\"serial\",\"data\":{\"device\":\"$device\"}}}}" >/dev/null ||
      vm_die "qemu did not take tkzline's new device $device"
    kill "$old" 2>/dev/null || true
    wait "$old" 2>/dev/null || true
  fi
}

# Starts qemu on a new overlay of the image and waits for the agent.
# VM_ACCEL: kvm, tcg, or auto (KVM where it boots, else TCG).
vm_boot() {
  local accel=${VM_ACCEL:-auto}
  rm -rf "$VM_RUN"
  mkdir -p "$VM_RUN"
  qemu-img create -q -f qcow2 -F raw -b "$VM_IMAGE" "$VM_RUN/disk.qcow2" || vm_die "qemu-img failed"
  mkfifo "$VM_RUN/ctl.in" "$VM_RUN/ctl.out" "$VM_RUN/qmp.in" "$VM_RUN/qmp.out"
  line_start
  # Where KVM once did not boot the machine (nested KVM can hang in the
  # kernel's decompressor), this host's kernel is not asked again.
  local kvm_hangs=$VM_DIR/kvm-hangs-$(uname -r)
  if [[ $accel == auto ]]; then
    if [[ -w /dev/kvm && ! -e $kvm_hangs ]]; then
      vm_start kvm 30 && return 0
      touch "$kvm_hangs"
      vm_say "KVM did not boot the machine in 30 s; TCG from now on on this host ($kvm_hangs)"
    fi
    accel=tcg
  fi
  vm_start "$accel" 300 || vm_die "the machine did not boot (console: $VM_RUN/console.log): $(tail -n 5 "$VM_RUN/console.log")"
}

vm_start() {
  local accel=$1 timeout=$2 cpu
  if [[ $accel == kvm ]]; then cpu=host; else cpu=qemu64,vendor=GenuineIntel; fi
  vm_stop
  # HPET off: with it, the kernel emulates the hardware clock's update
  # interrupt by sampling it 64 times a second, too coarse to see its edge.
  qemu-system-x86_64 -machine pc,accel="$accel",hpet=off -cpu "$cpu" -smp 1 -m 512 \
    -nodefaults -display none -no-user-config \
    -rtc base=utc,clock=host,driftfix=none \
    -kernel "$VM_KERNEL" -initrd "$VM_INITRD" \
    -append "root=/dev/vda rw console=ttyS0 quiet systemd.show_status=0 systemd.machine_id=$VM_MACHINE_ID" \
    -drive file="$VM_RUN/disk.qcow2",if=virtio,format=qcow2 \
    -chardev file,id=con,path="$VM_RUN/console.log" -serial chardev:con \
    -chardev serial,id=line,path="$vm_line_device" -serial chardev:line \
    -device virtio-serial-pci -chardev pipe,id=ctl,path="$VM_RUN/ctl" \
    -device virtserialport,chardev=ctl,name=tkz.ctl \
    -chardev pipe,id=qmp,path="$VM_RUN/qmp" -mon chardev=qmp,mode=control \
    -pidfile "$VM_RUN/qemu.pid" >"$VM_RUN/qemu.log" 2>&1 &
  vm_qemu_pid=$!
  exec {vm_in}<>"$VM_RUN/ctl.in" {vm_out}<>"$VM_RUN/ctl.out"
  exec {vm_qmp_in}<>"$VM_RUN/qmp.in" {vm_qmp_out}<>"$VM_RUN/qmp.out"
  local greeting
  IFS= read -r -t 10 -u "$vm_qmp_out" greeting || true
  vm_qmp '{"execute":"qmp_capabilities"}' >/dev/null || true
  local start=$SECONDS
  if vm_wait_ready "$timeout"; then
    VM_ACCEL_USED=$accel
    vm_say "booted ($accel) in $((SECONDS - start)) s"
    return 0
  fi
  vm_stop
  return 1
}

vm_reboot() {
  vm_send "R 0 $(printf 'systemctl reboot' | base64 -w0)"
  vm_wait_ready 300
}

vm_stop() {
  if [[ -n $vm_qemu_pid ]]; then
    kill "$vm_qemu_pid" 2>/dev/null || true
    wait "$vm_qemu_pid" 2>/dev/null || true
    vm_qemu_pid=
  fi
  local fd
  for fd in vm_in vm_out vm_qmp_in vm_qmp_out; do
    if [[ -n ${!fd:-} ]]; then
      eval "exec {$fd}>&-"
      unset "$fd"
    fi
  done
}

vm_cleanup() {
  vm_stop
  if [[ -n $vm_line_pid ]]; then
    kill "$vm_line_pid" 2>/dev/null || true
    wait "$vm_line_pid" 2>/dev/null || true
    vm_line_pid=
  fi
}

# tkz98.service in the machine.
#   vm_service_wait SECONDS   waits until the service has ended (inactive or
#                             failed, no restart pending)
#   vm_service_result         prints "RESULT STATUS RESTARTS" of its last run
#                             (e.g. "success 0 0", "exit-code 6 3")
#   vm_service_start          starts it by hand, waits for its end
#   vm_quiet                  stops the timers of the service, waits for a run
#                             that is going to end
#   vm_unsynchronise          the kernel's clock as no daemon keeps it
#   vm_timer_property NAME [TIMER]  a property of a timer (tkz98.timer), as
#                             a number (NextElapseUSecMonotonic, LastTriggerUSec)
#   vm_probe_fire             a timer of the test's, standing for a run of
#                             tkz98.timer, starts the service at once (as the
#                             timer does: a start job, under the same start
#                             limits), and waits for the run to begin
# No timer starts the service meanwhile, and no run is left going: a check
# that starts the service itself begins so.  (The timers stay switched on.)
vm_quiet() {
  vm_run 'systemctl stop $(systemctl show -P TriggeredBy tkz98.service)' >/dev/null
  vm_service_wait 300
}

# The kernel's clock as no time daemon keeps it (STA_UNSYNC, the largest
# maximum error), as after boot: a check that needs calls starts from it.
vm_unsynchronise() {
  vm_run adjtimex --status 64 --maxerror 16000000 >/dev/null
}

vm_service_wait() {
  vm_wait_until "$1" '[[ $(systemctl show -P ActiveState tkz98.service) =~ ^(inactive|failed)$ ]]'
}

vm_service_result() {
  vm_run 'echo $(systemctl show -P Result tkz98.service) $(systemctl show -P ExecMainStatus tkz98.service) $(systemctl show -P NRestarts tkz98.service)'
}

vm_service_start() {
  vm_run 'systemctl reset-failed tkz98.service 2>/dev/null; systemctl start tkz98.service' >/dev/null 2>&1 || true
  vm_service_wait 300
}

vm_timer_property() {
  local unit=${2:-tkz98.timer}
  unit=${unit//./_2e}
  unit=${unit//-/_2d}
  vm_run "busctl get-property org.freedesktop.systemd1 /org/freedesktop/systemd1/unit/$unit org.freedesktop.systemd1.Timer $1 | cut -d' ' -f2"
}

vm_probe_fire() {
  local before
  before=$(vm_run systemctl show -P InvocationID tkz98.service)
  vm_run 'printf "%s\n" "[Unit]" "Description=The test'"'"'s stand-in for a run of tkz98.timer" \
      "[Timer]" "Unit=tkz98.service" "OnActiveSec=1s" "AccuracySec=10ms" "RemainAfterElapse=no" \
      >/run/systemd/system/tkz98-vm-probe.timer &&
    systemctl daemon-reload && systemctl restart tkz98-vm-probe.timer' >/dev/null || return 1
  vm_wait_until 30 "[[ \$(systemctl show -P InvocationID tkz98.service) != '$before' ]]"
}
