#!/usr/bin/env bash
# Takes the pictures of bremmel-scope showing Varnock on the simulated board, channel
# 1 at 20, channel 3 at 50 and channel 10 at 1024, all moved by keys:
# docs/scope.png under Xvfb, and docs/windows-scope.png from the Windows build under
# Wine, in a Wine desktop of its own with Windows' fonts; or into the folder given as
# the first argument. WINDOWS=0 leaves out the Windows picture.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs}")
bash scripts/install-deps.sh imagemagick
mkdir -p "$out"
export LC_ALL=C.UTF-8
unset BREMMEL_BOARDS BREMMEL_CAPTURE BREMMEL_FEED

# The keys, sent to whichever window has the focus: Varnock's, focus on channel 1.
keys() {
  xdotool key --delay 2 --repeat 20 Right
  xdotool key Tab Tab
  xdotool key --delay 2 --repeat 50 Right
  xdotool key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
  xdotool key --delay 2 --repeat 1022 Right
}
wait_journal() { # COUNT
  for _ in $(seq 600); do
    [ -f "$BREMMEL_JOURNAL" ] && [ "$(wc -l <"$BREMMEL_JOURNAL")" -ge "$1" ] && return 0
    sleep 0.05
  done
  echo "the program made $(wc -l <"$BREMMEL_JOURNAL" 2>/dev/null || echo no) calls, not $1" >&2
  exit 1
}
# xvfb-run is a POSIX shell script, which passes on no exported function.
helpers=$(declare -f keys wait_journal)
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
  keys
  wait_journal "$moves"
  build/default/bin/bremmel-scope "$feed" & scope=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^bremmel-scope: board" | head -n 1)
  xdotool windowmove "$window" 0 0
  sleep 3  # the measurements settle
  import -window "$window" "$out/scope.png"
' shoot "$out" "$moves" "$helpers"
echo "saved $out/scope.png"

[ "${WINDOWS:-1}" = 0 ] && exit 0
cmake --preset windows >/dev/null
cmake --build --preset windows --target Varnock bremmel-scope
prefix=$PWD/build/windows/wine-screenshots
cmake/wine-run.sh "$prefix" wineboot >/dev/null 2>&1
sh tests/program/win32/install-font.sh "$prefix"
size=1140x560
BREMMEL_JOURNAL=$(mktemp -u) xvfb-run -a -s '-screen 0 1600x1200x24' bash -c '
  set -eu
  eval "$5"
  out=$1 moves=$2 prefix=$3 size=$4 bin=$PWD/build/windows/bin
  trap "cmake/wine-run.sh \"$prefix\" --stop >/dev/null 2>&1 || true; rm -f \"$BREMMEL_JOURNAL\"" EXIT
  BREMMEL_FEED=picture cmake/wine-run.sh "$prefix" explorer /desktop=Scope,$size "$bin/Varnock.exe" &
  wait_journal 14
  sleep 1
  keys
  wait_journal "$moves"
  # Opened last, the scope stands in front of the program.
  cmake/wine-run.sh "$prefix" explorer /desktop=Scope,$size "$bin/bremmel-scope.exe" picture &
  sleep 6
  import -window root -crop "$size+0+0" +repage "$out/windows-scope.png"
' shoot "$out" "$moves" "$prefix" "$size" "$helpers"
echo "saved $out/windows-scope.png"
