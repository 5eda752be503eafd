#!/usr/bin/env bash
# One whole call, as a user sees it.  Installs the compiler and CMake when
# missing, builds the three programs it runs (in build-demo/, apart from the
# tests' build), starts the line simulator, runs tkz98 against it with a
# virtual clock that starts 3.5 s slow, then shows the clock's error before
# and after, the history record and the log through tkzhist, and stops the
# simulator.
#
#   ./scripts/demo.sh [tkz98 options...]     (default options: U F L0471234567)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-demo
mkdir -p "$build"
# Run through sudo, the build is still the user's to rebuild and remove.
give_back() { [[ $EUID -ne 0 || -z ${SUDO_UID:-} ]] || chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$build"; }
trap give_back EXIT
./scripts/install_prerequisites.sh --build --log "$build/prerequisites.log"
echo "== building tkz98, tkzline and tkzhist in $build/ (the output is in $build/build.log)"
if ! { cmake -S . -B "$build" -DTKZ_TESTS=OFF &&
  cmake --build "$build" -j"$(nproc)" --target tkz98 tkzline tkzhist; } >"$build/build.log" 2>&1; then
  echo "demo: the build failed; the last lines of $build/build.log:" >&2
  tail -n 20 "$build/build.log" >&2
  exit 1
fi

work=$(mktemp -d)
line_pid=
cleanup() {
  [ -n "$line_pid" ] && kill "$line_pid" 2>/dev/null && wait "$line_pid" 2>/dev/null
  rm -rf "$work"
  give_back
}
trap cleanup EXIT

# The program keeps its history and log beside itself; tkzhist, installed
# beside it, finds them there.
cp "$build/bin/tkz98" "$build/bin/tkzhist" "$work/"
start_error_us=-3500000
echo "$start_error_us" >"$work/clock"

"$build/bin/tkzline" --link "$work/modem" >"$work/line.out" 2>"$work/line.trace" &
line_pid=$!
for _ in $(seq 100); do
  [ -s "$work/line.out" ] && [ -e "$work/modem" ] && break
  sleep 0.05
done

options=("$@")
((${#options[@]})) || options=(U F L0471234567)
echo "== tkz98 ${options[*]}   (TKZ_PORT=$(head -1 "$work/line.out"), TKZ_CLOCK=file:clock)"
status=0
TKZ_PORT="$work/modem" TKZ_CLOCK="file:$work/clock" "$work/tkz98" "${options[@]}" || status=$?
echo
echo "== exit status $status"

error_us=$(cat "$work/clock")
# Two signs for one thing: the error is the clock minus the true time, the
# bracket tkz98 shows is how far it moved the clock.
awk -v a="$start_error_us" -v b="$error_us" 'BEGIN {
  printf "== clock error (the clock minus the true time): before %+.3f s, after %+.3f ms\n", a / 1e6, b / 1e3
  print "== the [+...sec] that tkz98 shows is how far it moved the clock: the error before, with the other sign"
}'
echo "== tkzhist -U   (the history and the log)"
"$work/tkzhist" -U | sed "s|$work/||"
exit "$status"
