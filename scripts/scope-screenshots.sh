#!/usr/bin/env bash
# Takes the pictures of bremmel-scope showing Varnock on the simulated board, channel
# 1 at 20, channel 3 at 50 and channel 10 at 1024, all moved by keys:
# docs/scope.png under Xvfb, and docs/scope-frozen.png, the same frozen and then
# zoomed out twice (the moment held, replayed at 20 µs per division);
# docs/windows-scope.png from the Windows build under Wine, in a Wine desktop of its
# own with Windows' fonts, the scope started with the program and standing beside it, and docs/windows-scope-144dpi.png and
# docs/windows-scope-800x600.png, the scope alone on a 1366 by 768 screen at 144 dpi
# and on an 800 by 600 one at 96 dpi, with Wine's taskbar; or into the folder given as
# the first argument. WINDOWS=0 leaves out the Windows pictures.
. "$(dirname "$0")/scope-keys.sh"
helpers=$(declare -f channel_keys wait_journal)
moves=$((14 + 20 + 50 + 1022))

cmake --preset default >/dev/null
cmake --build --preset default --target Varnock bremmel-scope
BREMMEL_JOURNAL=$(mktemp -u) xvfb-run -a -s '-screen 0 2400x1200x24' bash -c '
  set -eu
  eval "$3"
  out=$1 moves=$2 feed=picture-$$ program="" scope=""
  trap "kill \$program \$scope 2>/dev/null; rm -f \"$BREMMEL_JOURNAL\"" EXIT
  BREMMEL_FEED=$feed build/default/bin/Varnock & program=$!
  main=$(timeout 20 xdotool search --sync --onlyvisible --name "^200$" | head -n 1)
  wait_journal 14
  xdotool windowmove "$main" 1200 0
  xdotool windowfocus --sync "$main"
  channel_keys
  wait_journal "$moves"
  build/default/bin/bremmel-scope "$feed" & scope=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^bremmel-scope: board" | head -n 1)
  xdotool windowmove "$window" 0 0
  sleep 3  # the measurements settle
  import -window "$window" "$out/scope.png"
  xdotool windowfocus --sync "$window"
  xdotool key --window "$window" space
  sleep 1
  xdotool key --window "$window" minus minus
  sleep 1
  import -window "$window" "$out/scope-frozen.png"
' shoot "$out" "$moves" "$helpers"
echo "saved $out/scope.png and $out/scope-frozen.png"

[ "${WINDOWS:-1}" = 0 ] && exit 0
cmake --preset windows >/dev/null
cmake --build --preset windows --target Varnock bremmel-scope
prefix=$PWD/build/windows/wine-screenshots
cmake/wine-run.sh "$prefix" wineboot >/dev/null 2>&1
sh tests/program/win32/install-font.sh "$prefix"
# Started as "bremmel-scope.exe -- Varnock.exe", the scope opens beside the program's
# window, which stands centred on a desktop of 2300 by 720, narrowed to the room on
# its right; a click on the program's title bar gives the program the keys.
size=2300x720
BREMMEL_JOURNAL=$(mktemp -u) xvfb-run -a -s '-screen 0 2400x1200x24' bash -c '
  set -eu
  eval "$5"
  out=$1 moves=$2 prefix=$3 size=$4 bin=$PWD/build/windows/bin
  trap "cmake/wine-run.sh \"$prefix\" --stop >/dev/null 2>&1 || true; rm -f \"$BREMMEL_JOURNAL\"" EXIT
  cmake/wine-run.sh "$prefix" explorer /desktop=Scope,$size "$bin/bremmel-scope.exe" -- "$bin/Varnock.exe" &
  wait_journal 14
  sleep 4
  xdotool mousemove 900 12 click 1
  sleep 1
  channel_keys
  wait_journal "$moves"
  sleep 4
  # The two windows, without the empty desktop left of the program.
  import -window root -crop 1650x720+650+0 +repage "$out/windows-scope.png"
' shoot "$out" "$moves" "$prefix" "$size" "$helpers"
echo "saved $out/windows-scope.png"

# The scope alone on small screens: Varnock with its feed first, then the scope in
# front, each screen in a prefix of its own at its dpi, with Wine's desktop and taskbar.
for shot in 144@1366x768:windows-scope-144dpi 96@800x600:windows-scope-800x600; do
  screen=${shot%%:*} name=${shot#*:}
  dpi=${screen%@*} size=${screen#*@}
  prefix=$PWD/build/windows/wine-screenshots-$dpi-$size
  cmake/wine-run.sh "$prefix" wineboot >/dev/null 2>&1
  BREMMEL_JOURNAL=$(mktemp -u) xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
    set -eu
    eval "$5"
    out=$1 prefix=$2 dpi=$3 name=$4 bin=$PWD/build/windows/bin
    trap "cmake/wine-run.sh \"$prefix\" --stop >/dev/null 2>&1 || true; rm -f \"$BREMMEL_JOURNAL\"" EXIT
    reg() { cmake/wine-run.sh "$prefix" reg add "$@" /f >/dev/null; }
    reg "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$dpi"
    reg "HKCU\\Software\\Wine\\Explorer" /v Desktop /t REG_SZ /d shell
    reg "HKCU\\Software\\Wine\\Explorer\\Desktops" /v shell /t REG_SZ /d "$6"
    sh tests/program/win32/install-font.sh "$prefix"
    [ "$dpi" = 96 ] || reg "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes" \
      /v "MS Sans Serif" /t REG_SZ /d Tahoma
    cmake/wine-run.sh "$prefix" --stop >/dev/null 2>&1 || true
    BREMMEL_FEED=small cmake/wine-run.sh "$prefix" "$bin/Varnock.exe" &
    wait_journal 14
    sleep 1
    cmake/wine-run.sh "$prefix" "$bin/bremmel-scope.exe" small &
    sleep 8
    import -window root "$out/$name.png"
  ' shoot "$out" "$prefix" "$dpi" "$name" "$helpers" "$size"
  echo "saved $out/$name.png"
done
