#!/usr/bin/env bash
# Runs a copy of the real program with its library path removed, so that the loader
# finds libbremmel.so only where this test says:
#   missing  nowhere: the program must not start, and the loader's message names it;
#   failing  in LIBRARY-DIR, a library whose every call fails: the selection dialog
#            comes up and stays up through Redetect and refused Go clicks, the
#            control window never opens, and closing the dialog ends the program
#            with status 0. Runs under X (x-server.sh).
# Usage: run-broken-library.sh VARNOCK CLOSE-WINDOW missing|failing [LIBRARY-DIR]
set -euo pipefail
exe=$1 close_window=$2 case=$3 library_dir=${4:-}

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cp "$exe" "$work/Varnock"
patchelf --remove-rpath "$work/Varnock"
mkdir "$work/empty"
unset BREMMEL_BOARDS BREMMEL_JOURNAL

case $case in
missing)
  status=0
  LD_LIBRARY_PATH=$work/empty QT_QPA_PLATFORM=offscreen timeout 30 "$work/Varnock" 2>"$work/stderr" || status=$?
  cat "$work/stderr"
  [ "$status" -ne 0 ] || { echo "the program started without its device library"; exit 1; }
  [ "$status" -ne 124 ] || { echo "the program kept running without its device library"; exit 1; }
  grep -q 'libbremmel\.so' "$work/stderr" || { echo "the message does not name libbremmel.so"; exit 1; }
  echo "missing: exit status $status, the message names libbremmel.so"
  ;;
failing)
  LD_LIBRARY_PATH=$library_dir QT_QPA_PLATFORM=xcb "$work/Varnock" & pid=$!
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Device Selection - Varnock$' | head -n 1)
  grep -q "$(realpath "$library_dir")/libbremmel.so" "/proc/$pid/maps" ||
    { echo "the program did not load the failing library"; exit 1; }
  # Redetect, then Go, three times over: every detection fails, every Go is refused.
  for _ in 1 2 3; do
    xdotool mousemove --window "$dialog" 204 52 click 1
    xdotool mousemove --window "$dialog" 204 20 click 1
  done
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { echo "the program ended while the dialog was up"; exit 1; }
  if xdotool search --onlyvisible --name '^200$' >/dev/null; then echo "the control window opened"; exit 1; fi
  "$close_window" "$dialog"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "the program did not end"; exit 1; fi
  status=0; wait "$pid" || status=$?; pid=
  [ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
  echo "failing: the dialog stayed up through the failed detections; closed, the program ended with 0"
  ;;
*) echo "unknown case $case"; exit 2 ;;
esac
