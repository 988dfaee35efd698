#!/bin/sh
# Runs a Windows program of the build under Wine at another dpi: in a Wine prefix of
# its own whose LogPixels (the dpi Wine gives its screen) is DPI, with the windows'
# font, on an Xvfb screen of its own large enough for the control window at 192 dpi.
#   at-dpi.sh DPI[@WIDTHxHEIGHT] WINE-RUN PREFIX PROGRAM.exe [ARGUMENT...]
# With a size, the screen is that size and Wine shows its own desktop on it, with a
# taskbar, as a Windows screen of that size is.
# WINE-RUN is the build's cmake/wine-run.sh; the program's exit status is this one's.
set -eu
dpi=${1%@*} screen=2600x2000 wine_run=$2 prefix=$3
case $1 in *@*) screen=${1#*@} ;; esac
shift 3

# As cmake/wine-run.sh starts its own: never reset, waited for up to 30 s.
number_file=$(mktemp)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${screen}x24" 3>"$number_file" </dev/null >/dev/null 2>&1 &
xvfb=$!
trap '"$wine_run" "$prefix" --stop >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true; rm -f "$number_file"' EXIT
tries=0
while [ ! -s "$number_file" ] && [ $tries -lt 300 ]; do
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
if [ "$screen" != 2600x2000 ]; then
    "$wine_run" "$prefix" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d shell /f >/dev/null
    "$wine_run" "$prefix" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shell /t REG_SZ /d "$screen" /f >/dev/null
fi
sh "$(dirname "$0")/install-font.sh" "$prefix"
# Windows brings "MS Sans Serif" as raster fonts made for a dpi; Wine has only the
# 96-dpi one and ignores it at any other dpi. In its place Tahoma, the face Windows
# gives its dialogs ("MS Shell Dlg 2"); Wine's own choice would be DejaVu Sans.
if [ "$dpi" != 96 ]; then
    "$wine_run" "$prefix" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
        /v 'MS Sans Serif' /t REG_SZ /d Tahoma /f >/dev/null
fi
# Wine's desktop is chosen as its server starts: the next one, for the program.
if [ "$screen" != 2600x2000 ]; then "$wine_run" "$prefix" --stop >/dev/null 2>&1; fi
"$wine_run" "$prefix" "$@"
