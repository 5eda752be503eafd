#!/usr/bin/env bash
# Kills tkz98 at random instants of whole calls against tkzline, and right
# after the clock was set, the given number of times (default 1000), and
# prints what was lost: records of settings, broken history or clock files,
# new files left over.  Then kills as many calls (default 300) the moment
# their clock file is replaced, seen by an inotify watch, and prints how
# many of those settings the history and the log lost.  Builds the plain
# build (build/) first.
#
#   scripts/kill_test.sh [kills [kills-at-the-setting]]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DTKZ_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
TKZ_KILLS=${1:-1000} TKZ_SETTING_KILLS=${2:-300} build/tests/bin/tkz98_host_kill_test
