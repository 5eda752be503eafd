#!/usr/bin/env bash
# Builds the Debian package of the build tree and runs lintian on it: any
# error or warning fails (the notes of lintian's informational tags are
# shown only).  Exit 77 (skipped) without lintian.
set -euo pipefail
build=${1:?usage: package_lintian_test.sh BUILD_DIR}
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed"
  exit 77
fi
# In the build tree, and the temporary files of cpack and lintian with it
# (lintian leaves a cache file in its temporary directory).
scratch=$(mktemp -d -p "$build")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null 2>&1
debs=("$scratch"/*.deb)
# lintian's own line about running as root is no finding.
report=$(lintian --info --pedantic --display-info "${debs[@]}" 2>&1 | grep -v '^running with root privileges' || true)
tags=$(grep -E '^[EWIPX]: ' <<<"$report" || true)
[[ -n $tags ]] && printf '%s\n' "$tags"
if grep -qE '^[EW]: ' <<<"$tags"; then
  printf 'FAIL: lintian found errors or warnings in %s:\n%s\n' "${debs[0]##*/}" "$report"
  exit 1
fi
echo "lintian: no error or warning in ${debs[0]##*/}"
