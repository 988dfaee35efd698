#!/usr/bin/env bash
# Runs the program's start-up and a sweep of every slider under valgrind's memcheck
# on the offscreen platform: once on the default board, once through the selection
# dialog. Fails on any error that tests/valgrind/qt.supp does not suppress, and says
# how many of them have a frame in this repository's code.
# Usage: scripts/memcheck.sh [BUILD-DIR]   (default build/default, built beforehand)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/default}
driver=$build/bin/memcheck_driver
[ -x "$driver" ] || { echo "memcheck: $driver is missing; build first (cmake --build --preset default)"; exit 2; }
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

status=0
for mode in startup dialog; do
  log=$build/memcheck-$mode.log
  args=()
  [ "$mode" = dialog ] && args=(dialog)
  rc=0
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,possible \
    --errors-for-leak-kinds=definite,possible --track-origins=yes --num-callers=40 --fullpath-after= \
    --suppressions=tests/valgrind/qt.supp --gen-suppressions=all --log-file="$log" \
    "$driver" "${args[@]}" || rc=$?
  # An error's stack frames read "at 0x...: function (path:line)"; one of ours names a
  # file under the repository.
  ours=$(awk -v root="$root/" '
    /^==[0-9]+== $/ { if (mine) n++; mine = 0; next }
    /^==[0-9]+== +(at|by) 0x/ && index($0, "(" root) { mine = 1 }
    END { if (mine) n++; print n + 0 }' "$log")
  summary=$(grep -o 'ERROR SUMMARY: .*' "$log" | tail -n1)
  echo "memcheck $mode: $summary; errors in the project's code: $ours (log: $log)"
  if [ "$rc" -ne 0 ]; then
    echo "memcheck $mode: exit status $rc"
    status=1
  fi
done
exit $status
