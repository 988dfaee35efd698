#!/usr/bin/env bash
# Drives the real program by keys alone on the default simulated board and prints
# its journal: every channel, in tab order, moved to its end, its start, two steps
# up and one back, then Tab to the next. Each key changes a position, so each adds
# one journal line, which the session waits for before the next key.
#   key-session.sh RUN...   where RUN... starts the program (e.g. its path, or a
#   Wine command line); the journal goes to standard output.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/helpers.sh"
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export BREMMEL_JOURNAL=$work/journal
unset BREMMEL_BOARDS BREMMEL_CAPTURE

"$@" & pid=$!
window=$(find_window '^200$')
wait_for_lines 14
xdotool windowfocus --sync "$window"
expected=14
for _channel in $(seq 14); do
  for key in End Home Right Right Left; do
    xdotool key --window "$window" "$key"
    expected=$((expected + 1))
    wait_for_lines "$expected"
  done
  xdotool key --window "$window" Tab
done
cat "$BREMMEL_JOURNAL"
