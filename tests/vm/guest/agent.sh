#!/bin/bash
# The test's agent in the virtual machine: reads requests from the host on
# the virtio console port tkz.ctl and answers each on one line.
#   T                 -> T <system time, seconds with microseconds>
#                        (answered before anything else, for the clock's
#                        offset measured by round trips)
#   R ID B64          -> R ID STATUS B64: the command (bash, base64) run as
#                        root, its standard output and error together
#   P ID SIZE B64     -> P ID STATUS: the next SIZE bytes are a file, put at
#                        the path (base64) with mode 0644
# A line READY is sent when the agent starts, so that the host knows the
# machine is up.
set -u
port=/dev/virtio-ports/tkz.ctl
exec 3<>"$port"
printf 'READY %s\n' "$(uname -r)" >&3
while IFS=' ' read -r verb id a b <&3; do
  case $verb in
    T) printf 'T %s\n' "$EPOCHREALTIME" >&3 ;;
    R)
      cmd=$(base64 -d <<<"$a")
      out=$(cd / && bash -c "$cmd" </dev/null 2>&1)
      rc=$?
      printf 'R %s %s %s\n' "$id" "$rc" "$(printf '%s' "$out" | base64 -w0)" >&3
      ;;
    P)
      path=$(base64 -d <<<"$b")
      rc=0
      { head -c "$a" >"$path" && chmod 0644 "$path"; } <&3 || rc=$?
      printf 'P %s %s\n' "$id" "$rc" >&3
      ;;
    *) printf 'E %s\n' "$verb" >&3 ;;
  esac
done
