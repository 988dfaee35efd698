#!/usr/bin/env bash
# Takes docs/scope-measured.png: bremmel-scope showing Varnock on the simulated
# board, channel 1 at 20, channel 3 at 50 and channel 10 at 1024, moved by keys, with
# the board's own capture of the last call (channel 3 again) drawn beneath the traces
# as a logic analyser's would be, OUT3's changes taken out of it (a stuck output), so
# that one verdict differs; or into the folder given as the first argument.
. "$(dirname "$0")/scope-keys.sh"
# Then back to channel 3, one step there and back: the capture of that last call
# holds channel 10 long settled.
keys() {
  channel_keys
  xdotool key --delay 2 --repeat 10 shift+Tab
  xdotool key Right Left
}
helpers=$(declare -f channel_keys keys wait_journal)
moves=$((14 + 20 + 50 + 1022 + 2))

cmake --preset default >/dev/null
cmake --build --preset default --target Varnock bremmel-scope
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
BREMMEL_JOURNAL=$work/journal BREMMEL_CAPTURE=$work/board.vcd xvfb-run -a -s '-screen 0 2400x1200x24' bash -c '
  set -eu
  eval "$4"
  out=$1 moves=$2 work=$3 feed=measured-$$ program="" scope=""
  trap "kill \$program \$scope 2>/dev/null" EXIT
  BREMMEL_FEED=$feed build/default/bin/Varnock & program=$!
  main=$(timeout 20 xdotool search --sync --onlyvisible --name "^200$" | head -n 1)
  wait_journal 14
  xdotool windowmove "$main" 1200 0
  xdotool windowfocus --sync "$main"
  keys
  wait_journal "$moves"
  # OUT3 (identifier $) keeps the level it starts the capture with: its changes after
  # the initial values are taken out.
  awk '\''/^\$end/ && dumping { started = 1 } /^\$dumpvars/ { dumping = 1 }
       !(started && ($0 == "0$" || $0 == "1$")) { print }'\'' "$work/board.vcd" >"$work/stuck.vcd"
  build/default/bin/bremmel-scope --measured "$work/stuck.vcd" "$feed" & scope=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^bremmel-scope: board" | head -n 1)
  xdotool windowmove "$window" 0 0
  sleep 3  # the measurements settle
  import -window "$window" "$out/scope-measured.png"
' shoot "$out" "$moves" "$work" "$helpers"
echo "saved $out/scope-measured.png"
