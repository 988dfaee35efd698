#!/usr/bin/env bash
# Runs the real program under X on the simulated library and acts as its user:
#   default  the default board answers: the control window comes up, the user closes it;
#   go       a foreign board at the default: in the dialog the user clicks row 5, then Go;
#   close    the same dialog, closed by its frame: the program ends at once.
# Checks the process's exit status and the journal of every device call.
set -euo pipefail
exe=$1 close_window=$2 case=$3

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export BREMMEL_JOURNAL=$work/journal QT_QPA_PLATFORM=xcb
if [ "$case" = default ]; then unset BREMMEL_BOARDS; else export BREMMEL_BOARDS='2:0x1234:Bench meter;5:0x8020:Korvalt'; fi

find_window() { timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }
ends_with_0() {
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "the program did not end"; exit 1; fi
  local status=0; wait "$pid" || status=$?; pid=
  [ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
}
startup_calls() {
  echo "CTR_8254ModeLoad $1 0 0 2 200 -> 0"
  for tag in 1 2 3 4 5 6 7 8; do echo "CTR_8254ModeLoad $1 0 $tag 1 200 -> 0"; done
  for tag in 9 10 11 12; do echo "CTR_8254ModeLoad $1 0 $tag 3 2 -> 0"; done
}
detection_calls() {
  printf '%s\n' "QueryDeviceInfo 4294967293 * - - - - -> 0" "GetDevices -> 0x00000024" \
    "QueryDeviceInfo 2 * 256 * - - -> 0" "QueryDeviceInfo 5 * 256 * - - -> 0"
}

"$exe" & pid=$!
case $case in
default)
  main=$(find_window '^200$')
  expected=$( { echo "QueryDeviceInfo 4294967293 * - - - - -> 0"; startup_calls 4294967293; } )
  ;;
go)
  dialog=$(find_window '^Device Selection - Varnock$')
  # Rows are 13 pixels high below the list's frame; Go sits at the top right.
  xdotool mousemove --window "$dialog" 40 $((2 + 5 * 13 + 6)) click 1
  xdotool mousemove --window "$dialog" 204 20 click 1
  main=$(find_window '^200$')
  expected=$( { detection_calls; startup_calls 5; } )
  ;;
close)
  dialog=$(find_window '^Device Selection - Varnock$')
  "$close_window" "$dialog"
  ends_with_0
  expected=$(detection_calls)
  ;;
*) echo "unknown case $case"; exit 2 ;;
esac

if [ "$case" != close ]; then
  "$close_window" "$main"
  ends_with_0
fi
if ! diff <(echo "$expected") "$BREMMEL_JOURNAL"; then echo "the journal differs (< expected, > journal)"; exit 1; fi
echo "$case: journal as expected"
