#!/usr/bin/env bash
# Runs the real program under Xvfb with a capture file, moves a few sliders from the
# keyboard, and saves GTKWave's view of the capture that the last move left, with
# the marker at that call: docs/board-capture.png, or the file given as the first
# argument. The capture itself is kept beside it as board-capture.vcd.
set -euo pipefail
cd "$(dirname "$0")/.."
picture=${1:-docs/board-capture.png}
bash scripts/install-deps.sh imagemagick gtkwave
cmake --preset default >/dev/null
cmake --build --preset default --target Varnock bremmel-probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
capture="$work/board-capture.vcd"

xvfb-run -a -s '-screen 0 1280x720x24' bash -c '
  set -eu
  BREMMEL_CAPTURE="$1" build/default/bin/Varnock & pid=$!
  trap "kill $pid 2>/dev/null" EXIT
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^200\$" | head -n 1)
  xdotool windowfocus --sync "$window"
  keys() { xdotool key --delay 2 --repeat "$1" "$2"; }
  # Tab order: channels 1 to 8, then 14, 13, 12, 11, 10, 9.
  keys 50 Right                               # channel 1 to 50: 25 %
  xdotool key Tab; keys 5 Page_Down           # channel 2 to 100: 50 %
  xdotool key Tab; keys 150 Right             # channel 3 to 150: 75 %
  xdotool key Tab Tab Tab Tab Tab Tab Tab Tab # past 4 to 8, 14 and 13
  keys 5 Right                                # channel 12 to 7
  xdotool key Tab; keys 58 Right              # channel 11 to 60
  xdotool key Tab; keys 10 Right              # channel 10 to 12
  xdotool key Tab; keys 148 Right             # channel 9 to 150
  sleep 1
' capture "$capture"

# The call sits 200 pulses (20 us) into the capture; GTKWave counts in nanoseconds.
{
  echo "[dumpfile] \"$capture\""
  echo '[size] 1280 720'
  echo '*-12.000000 20000 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1'
  for counter in $(seq 0 14); do echo '@28'; echo "board.OUT$counter"; done
} > "$work/board.gtkw"
xvfb-run -a -s '-screen 0 1280x720x24' bash -c '
  set -eu
  gtkwave --rcvar "do_initial_zoom_fit yes" --rcvar "splash_disable on" "$1" "$2" >/dev/null 2>&1 & pid=$!
  trap "kill $pid 2>/dev/null" EXIT
  timeout 20 xdotool search --sync --onlyvisible --name "GTKWave" >/dev/null
  sleep 2  # let it paint
  import -window root "$3"
' gtkwave "$capture" "$work/board.gtkw" "$picture"
cp "$capture" "$(dirname "$picture")/board-capture.vcd"
build/default/bin/bremmel-probe "$capture"
echo "saved $picture"
