#!/usr/bin/env bash
# The scope and the real program under X, read through AT-SPI as a screen reader
# reads the scope's labels:
#   live: bremmel-scope -- Varnock; channel 3 moved to 50 by keys reads 25.00 % high
#     at 50000.00 Hz on OUT3, channel 10 moved to 1024 reads 9765.63 Hz on OUT10; the
#     program ends and the scope stays, marked as stopped;
#     the feed's name is the scope's fresh one, and its object is gone once the
#     program has ended;
#   before: the scope waits for a feed name, the program comes later and shows; a
#     second run under the same name is followed and said;
#   beside: started with no argument, the scope starts the Varnock beside it;
#   alone: with none beside it, the scope's window says how to start one;
#   refused: a board list the program's library refuses, which it says on standard
#     error alone, is in the scope's status line.
# Usage: run-scope.sh SCOPE VARNOCK CLOSE-WINDOW CASE   (on an X server, x-server.sh)
set -euo pipefail
. "$(dirname "$(realpath "$0")")/helpers.sh"
scope=$1 exe=$2 close_window=$3 case=$4
here=$(dirname "$(realpath "$0")")
python=${ATSPI_PYTHON:-/usr/bin/python3}
bus_launcher=/usr/libexec/at-spi-bus-launcher

missing() { echo "scope: $1 is missing (Debian: $2)"; exit 1; }
command -v dbus-run-session >/dev/null || missing dbus-run-session dbus
[ -x "$bus_launcher" ] || missing "$bus_launcher" at-spi2-core
"$python" -c 'import pyatspi' 2>/dev/null || missing "pyatspi for $python" python3-pyatspi
if [ -z "${VARNOCK_OWN_SESSION:-}" ]; then VARNOCK_OWN_SESSION=1 exec dbus-run-session -- "$0" "$@"; fi

work=$(mktemp -d)
pid='' scope_pid='' launcher=''
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$scope_pid" ] && kill "$scope_pid" 2>/dev/null
      [ -n "$launcher" ] && kill "$launcher" 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_a11y_bus "$bus_launcher"

export BREMMEL_JOURNAL=$work/journal
unset BREMMEL_BOARDS BREMMEL_CAPTURE BREMMEL_FEED
board='bremmel-scope: board 0 (Korvalt)'

# Waits up to 10 s for the scope's window TITLE to hold a label that reads TEXT (a
# row's programming reads its measurement after it: "TEXT. OUT3: ...").
expect_label() { # TITLE TEXT
  local read=''
  for _ in $(seq 20); do
    read=$(LC_ALL=C.UTF-8 PYTHONIOENCODING=utf-8 "$python" "$here/atspi-read.py" "$scope_pid" "$1" || true)
    # A label cut to fit carries its whole text as its description.
    awk -F' [|] ' -v text="$2" '$1 == "label" && ($2 == text || $3 == text || index($2, text ". ") == 1) { found = 1 }
      END { exit !found }' <<<"$read" && return 0
    sleep 0.5
  done
  echo "the scope's window \"$1\" has no label \"$2\"; it reads:"
  echo "$read"
  exit 1
}
# Presses KEY COUNT times on the focused slider of WINDOW, a journal line each.
press() { # WINDOW KEY COUNT
  local expected
  expected=$(($(lines) + $3))
  xdotool key --window "$1" --delay 2 --repeat "$3" "$2"
  wait_for_lines "$expected"
}
last_call() { tail -n 1 "$BREMMEL_JOURNAL"; }

case $case in
live)
  "$scope" -- "$exe" & scope_pid=$!
  main=$(find_window '^200$')
  wait_for_lines 14
  expect_label "$board" 'CTR3: mode 1, count 200'
  xdotool windowfocus --sync "$main"
  # The focus starts on channel 1; channel 3 is two tabs on.
  xdotool key --window "$main" Tab Tab
  press "$main" Right 50
  [ "$(last_call)" = "CTR_8254ModeLoad 4294967293 0 3 1 150 -> 0" ] || { echo "channel 3 sent: $(last_call)"; exit 1; }
  expect_label "$board" 'OUT3: 25.00 % high, 50000.00 Hz, period 200'
  expect_label "$board" 'CTR3: mode 1, count 150'
  # Channel 10 is the third of the frequency rows, after the two spare ones: ten
  # tabs on.
  xdotool key --window "$main" Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
  press "$main" Right 1022
  [ "$(last_call)" = "CTR_8254ModeLoad 4294967293 0 10 3 1024 -> 0" ] || { echo "channel 10 sent: $(last_call)"; exit 1; }
  expect_label "$board" 'OUT10: 50.00 % high, 9765.63 Hz, period 1024'
  # The program ends: the scope stays, with what it showed last, marked as stopped.
  program=$(xdotool getwindowpid "$main")
  feed=$(tr '\0' '\n' </proc/"$program"/environ | sed -n 's/^BREMMEL_FEED=//p')
  grep -qxE 'scope-[0-9a-f]{16}' <<<"$feed" || { echo "the scope's feed name \"$feed\" is not a fresh one"; exit 1; }
  "$close_window" "$main"
  # The scope's child: gone once the scope has reaped it.
  for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then echo "the program did not end, or the scope did not reap it"; exit 1; fi
  expect_label "$board, stopped" 'OUT10: 50.00 % high, 9765.63 Hz, period 1024'
  expect_label "$board, stopped" "stopped: the program with BREMMEL_FEED=$feed has ended"
  object=/dev/shm/bremmel-feed-$(id -u)-$feed
  if [ -e "$object" ]; then echo "the scope left $object behind"; exit 1; fi
  kill -0 "$scope_pid" || { echo "the scope ended with the program"; exit 1; }
  ;;
before)
  name=scope-test-$$
  "$scope" "$name" & scope_pid=$!
  find_window '^bremmel-scope$' >/dev/null
  expect_label 'bremmel-scope' "waiting for a program with BREMMEL_FEED=$name"
  sleep 1
  BREMMEL_FEED=$name "$exe" & pid=$!
  main=$(find_window '^200$')
  wait_for_lines 14
  expect_label "$board" 'CTR1: mode 1, count 200'
  expect_label "$board" 'OUT0: 99.50 % high, 50000.00 Hz, period 200'
  "$close_window" "$main"
  ends_with_0
  expect_label "$board, stopped" "stopped: the program with BREMMEL_FEED=$name has ended"
  # A new run under the same name: shown, and said.
  BREMMEL_FEED=$name "$exe" & pid=$!
  main=$(find_window '^200$')
  expect_label "$board" "showing a new run of the program with BREMMEL_FEED=$name"
  "$close_window" "$main"
  ends_with_0
  expect_label "$board, stopped" "stopped: the program with BREMMEL_FEED=$name has ended"
  ;;
beside)
  # Started with no argument, from the folder where Varnock is beside it.
  "$scope" & scope_pid=$!
  main=$(find_window '^200$')
  wait_for_lines 14
  expect_label "$board" 'CTR3: mode 1, count 200'
  "$close_window" "$main"
  expect_label "$board, stopped" 'CTR3: mode 1, count 200'
  ;;
alone)
  # With no Varnock beside it, the window says how to start one.
  cp "$scope" "$work/bremmel-scope"
  "$work/bremmel-scope" & scope_pid=$!
  find_window '^bremmel-scope$' >/dev/null
  expect_label 'bremmel-scope' "No Varnock beside the scope ($work/Varnock). Start one with \"bremmel-scope -- PROGRAM\", or start a program with BREMMEL_FEED=NAME and show it with \"bremmel-scope NAME\"."
  ;;
refused)
  # A program started from the desktop's menu has nobody reading its standard error.
  BREMMEL_BOARDS=@ "$scope" -- "$exe" 2>"$work/stderr" & scope_pid=$!
  dialog=$(find_window '^Device Selection - Varnock$')
  said="; no board is plugged in; the program's library said: BREMMEL_BOARDS: no file named after \"@\""
  read=''
  for _ in $(seq 20); do
    read=$(LC_ALL=C.UTF-8 PYTHONIOENCODING=utf-8 "$python" "$here/atspi-read.py" "$scope_pid" bremmel-scope || true)
    awk -F' [|] ' -v said="$said" '$1 == "label" && index($2, "showing the program with BREMMEL_FEED=") == 1 &&
      substr($2, length($2) - length(said) + 1) == said { found = 1 } END { exit !found }' <<<"$read" && break
    read="no status line ending \"$said\"; the window reads:"$'\n'"$read"
    sleep 0.5
  done
  [[ $read != "no status line"* ]] || { echo "$read"; exit 1; }
  "$close_window" "$dialog"
  ;;
*)
  echo "usage: run-scope.sh SCOPE VARNOCK CLOSE-WINDOW live|before|beside|alone|refused"
  exit 2
  ;;
esac
kill "$scope_pid"
wait "$scope_pid" 2>/dev/null || true
scope_pid=
echo "scope ($case): the scope's labels read as expected"
