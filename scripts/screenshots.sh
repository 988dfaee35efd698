#!/usr/bin/env bash
# Runs the real program under Xvfb on the simulated board and saves a picture of the
# control window (default board) and of the selection dialog (a board list that
# makes it open): docs/control-window.png and docs/selection-dialog.png, or into the
# folder given as the first argument.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
bash scripts/install-deps.sh imagemagick
cmake --preset default >/dev/null
cmake --build --preset default --target Varnock
mkdir -p "$out"

shoot() { # FILE TITLE, with BOARDS set or not
  xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    set -eu
    build/default/bin/Varnock & pid=$!
    trap "kill $pid 2>/dev/null" EXIT
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "$2" | head -n 1)
    [ -n "$window" ] || { echo "no window named $2" >&2; exit 1; }
    sleep 1  # let it paint
    import -window "$window" "$1"
  ' shoot "$1" "$2"
}
(unset BREMMEL_BOARDS; shoot "$out/control-window.png" '^200$')
BREMMEL_BOARDS='2:0x1234:Bench meter;5:0x8020:Korvalt' shoot "$out/selection-dialog.png" '^Device Selection - Varnock$'
echo "saved $out/control-window.png and $out/selection-dialog.png"
