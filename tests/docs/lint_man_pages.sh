#!/usr/bin/env bash
# Lints every manual page in the directory given, with mandoc and with
# groff: a warning from either fails.  mandoc's style notes are shown only.
set -euo pipefail
dir=${1:?usage: lint_man_pages.sh MAN_DIR}
shopt -s nullglob
pages=("$dir"/*.[1-9])
if ((${#pages[@]} == 0)); then
  echo "no manual pages in $dir"
  exit 1
fi
failed=0
for page in "${pages[@]}"; do
  notes=$(mandoc -T lint -W style "$page" 2>&1 || true)
  if [[ -n $notes ]]; then
    printf '%s\n' "$notes"
    grep -qv ': STYLE: ' <<<"$notes" && failed=1
  fi
  # -t: a page may hold a table; -Tutf8: glyphs a terminal cannot show warn.
  warnings=$(groff -t -ww -z -man -Tutf8 "$page" 2>&1)
  if [[ -n $warnings ]]; then
    printf '%s\n' "$warnings"
    failed=1
  fi
  echo "checked $page"
done
exit "$failed"
