#!/bin/sh
# Runs a Windows program of the build under Wine at another dpi: in a Wine prefix of
# its own whose LogPixels (the dpi Wine gives its screen) is DPI, with the windows'
# font, on an Xvfb screen of its own large enough for the control window at 192 dpi.
#   at-dpi.sh DPI WINE-RUN PREFIX PROGRAM.exe [ARGUMENT...]
# WINE-RUN is the build's cmake/wine-run.sh; the program's exit status is this one's.
set -eu
dpi=$1 wine_run=$2 prefix=$3
shift 3

number_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 2600x2000x24 3>"$number_file" </dev/null >/dev/null 2>&1 &
xvfb=$!
trap '"$wine_run" "$prefix" --stop >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true; rm -f "$number_file"' EXIT
tries=0
while [ ! -s "$number_file" ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
if [ ! -s "$number_file" ]; then
    echo "at-dpi.sh: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(cat "$number_file")"

# Every Wine process reads these as it starts.
"$wine_run" "$prefix" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
sh "$(dirname "$0")/install-font.sh" "$prefix"
# Windows brings "MS Sans Serif" as raster fonts made for a dpi; Wine has only the
# 96-dpi one and ignores it at any other dpi. In its place Tahoma, the face Windows
# gives its dialogs ("MS Shell Dlg 2"); Wine's own choice would be DejaVu Sans.
if [ "$dpi" != 96 ]; then
    "$wine_run" "$prefix" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
        /v 'MS Sans Serif' /t REG_SZ /d Tahoma /f >/dev/null
fi
"$wine_run" "$prefix" "$@"
