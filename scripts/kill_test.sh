#!/usr/bin/env bash
# Kills tkz98 at random instants of whole calls against tkzline, and right
# after the clock was set, the given number of times (default 1000), and
# prints what was lost: records of settings, broken history or clock files,
# new files left over.  Builds the plain build (build/) first.
#
#   scripts/kill_test.sh [kills]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DTKZ_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
TKZ_KILLS=${1:-1000} build/tests/bin/tkz98_host_kill_test
