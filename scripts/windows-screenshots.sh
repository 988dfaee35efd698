#!/usr/bin/env bash
# Runs Varnock.exe of the Windows build under Wine on the simulated board and saves a
# picture of the control window (default board) and of the selection dialog (a board
# list that makes it open): docs/windows-control-window.png and
# docs/windows-selection-dialog.png, or into the folder given as the first argument.
# Each runs in a Wine desktop of its own on an Xvfb of its own, so that Wine draws the
# window's frame and caption as Windows does, in a prefix with Windows' fonts.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
bash scripts/install-deps.sh imagemagick
cmake --preset windows >/dev/null
cmake --build --preset windows --target Varnock
mkdir -p "$out"

prefix=$PWD/build/windows/wine-screenshots
exe=$PWD/build/windows/bin/Varnock.exe
# Makes the prefix (wine-run.sh does that once) and gives it the fonts.
cmake/wine-run.sh "$prefix" wineboot >/dev/null 2>&1
sh tests/program/win32/install-font.sh "$prefix"

shoot() { # FILE DESKTOP-SIZE JOURNAL-LINES, with BREMMEL_BOARDS set or not
  BREMMEL_JOURNAL=$(mktemp -u) xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
    set -eu
    file=$1 size=$2 lines=$3 wine_run=$4 prefix=$5 exe=$6
    trap "\"$wine_run\" \"$prefix\" --stop >/dev/null 2>&1 || true; rm -f \"$BREMMEL_JOURNAL\"" EXIT
    "$wine_run" "$prefix" explorer /desktop=Varnock,$size "$exe" &
    # The window is up once the program has made the calls it makes before it waits
    # for the user.
    for _ in $(seq 300); do
      [ -f "$BREMMEL_JOURNAL" ] && [ "$(wc -l <"$BREMMEL_JOURNAL")" -ge "$lines" ] && break
      sleep 0.1
    done
    [ "$(wc -l <"$BREMMEL_JOURNAL" 2>/dev/null || echo 0)" -ge "$lines" ] || { echo "the program did not start" >&2; exit 1; }
    sleep 1  # let it paint
    import -window root -crop "$size+0+0" +repage "$file"
  ' shoot "$1" "$2" "$3" "$PWD/cmake/wine-run.sh" "$prefix" "$exe"
}
(
  unset BREMMEL_BOARDS
  LC_ALL=C.UTF-8 shoot "$out/windows-control-window.png" 1040x770 14
)
BREMMEL_BOARDS='2:0x1234:Bench meter;5:0x8020:Korvalt' LC_ALL=C.UTF-8 shoot "$out/windows-selection-dialog.png" 330x250 4
echo "saved $out/windows-control-window.png and $out/windows-selection-dialog.png"
