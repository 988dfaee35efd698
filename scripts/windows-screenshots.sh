#!/usr/bin/env bash
# Runs Varnock.exe of the Windows build under Wine on the simulated board and saves a
# picture of the control window (default board) and of the selection dialog (a board
# list that makes it open): docs/windows-control-window.png and
# docs/windows-selection-dialog.png, or into the folder given as the first argument.
# Each runs in a Wine desktop of its own on an Xvfb of its own, so that Wine draws the
# window's frame and caption as Windows does, in a prefix with Windows' fonts.
#   windows-screenshots.sh [FOLDER [DPI [VARNOCK.EXE]]]
# DPI (96 unless given) is the screen's, in a prefix of its own for each; VARNOCK.EXE
# (the build's unless given) lets pictures of another build be taken to compare with.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
dpi=${2:-96}
bash scripts/install-deps.sh imagemagick
cmake --preset windows >/dev/null
cmake --build --preset windows --target Varnock
mkdir -p "$out"

prefix=$PWD/build/windows/wine-screenshots
[ "$dpi" = 96 ] || prefix=$prefix-${dpi}dpi
exe=$(realpath "${3:-build/windows/bin/Varnock.exe}")
# Makes the prefix (wine-run.sh does that once) and gives it the fonts.
cmake/wine-run.sh "$prefix" wineboot >/dev/null 2>&1
sh tests/program/win32/install-font.sh "$prefix"
cmake/wine-run.sh "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
# As the tests at other dpis have it (tests/program/win32/at-dpi.sh): Tahoma for the
# 96-dpi raster face.
if [ "$dpi" != 96 ]; then
  cmake/wine-run.sh "$prefix" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v 'MS Sans Serif' /t REG_SZ /d Tahoma /f >/dev/null
fi
cmake/wine-run.sh "$prefix" --stop >/dev/null 2>&1 || true
# A desktop's size at 96 dpi, scaled to the dpi.
at_dpi() { echo "$(($1 * dpi / 96))x$(($2 * dpi / 96))"; }

shoot() { # FILE DESKTOP-SIZE JOURNAL-LINES, with BREMMEL_BOARDS set or not
  BREMMEL_JOURNAL=$(mktemp -u) xvfb-run -a -s '-screen 0 2000x1600x24' bash -c '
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
  LC_ALL=C.UTF-8 shoot "$out/windows-control-window.png" "$(at_dpi 1040 770)" 14
)
BREMMEL_BOARDS='2:0x1234:Bench meter;5:0x8020:Korvalt' LC_ALL=C.UTF-8 \
  shoot "$out/windows-selection-dialog.png" "$(at_dpi 330 250)" 4
echo "saved $out/windows-control-window.png and $out/windows-selection-dialog.png"
