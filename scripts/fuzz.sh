#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for the given number of seconds
# (default 60), starting from the seed corpus in fuzz/corpus/<target>.
#
#   scripts/fuzz.sh [seconds] [target...]
#
# Inputs the fuzzer finds are kept in build-fuzz/corpus/<target>; a crash is
# written to build-fuzz/findings/<target>/ and makes the script fail.  Copy a
# crash into fuzz/corpus/<target>/ once it is mended, so that every later
# run (scripts/test.sh runs each target briefly) tries it again.  The last
# lines give the executions and findings of each target.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${TKZ_FUZZ_BUILD:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -DTKZ_FUZZ=ON -DTKZ_TESTS=OFF -DTKZ_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# The targets' scratch directories (tkz-fuzz-*) go inside the build tree and
# are removed after each target, however it ended.
mkdir -p "$build/tmp"
scratch=$(cd "$build/tmp" && pwd)
export TMPDIR="$scratch"
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
summary=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/findings/$target.log"
  status=0
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  rm -rf "${scratch:?}"/*
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  found=$(find "$findings" -type f | wc -l)
  summary+=("$(printf '%-15s %10s executions  %d findings' "$target" "${runs:-?}" "$found")")
  if ((status != 0 || found != 0)); then
    failed=1
    echo "$target: the fuzzer stopped with status $status; see $log" >&2
    tail -n 30 "$log" >&2
  fi
done
printf '%s\n' "${summary[@]}"
exit "$failed"
