#!/usr/bin/env bash
# bremmel-scope on a small screen under a window manager (openbox), at a dpi given as
# Qt's scale factor: its window opens with its frame within the screen, at a client
# size no smaller than its smallest, and its status line, the last of its rows, lies
# within the screen too.
# Usage: scope-fits.sh SCOPE SCALE   (on an X server of the screen's size, x-server.sh)
set -euo pipefail
. "$(dirname "$(realpath "$0")")/helpers.sh"
scope=$1 scale=$2
command -v xprop >/dev/null || { echo "scope-fits needs xprop (Debian: x11-utils)"; exit 1; }
work=$(mktemp -d)
wm='' scope_pid=''
trap '[ -n "$scope_pid" ] && kill "$scope_pid" 2>/dev/null; [ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT
start_openbox

export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale
unset BREMMEL_FEED
"$scope" "scope-fits-$$" & scope_pid=$!
window=$(find_window '^bremmel-scope$')
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
# The smallest client size, 480 by 346 at 96 dpi, in the screen's pixels.
least_w=$(awk -v s="$scale" 'BEGIN { printf "%d", 480 * s }')
least_h=$(awk -v s="$scale" 'BEGIN { printf "%d", 346 * s }')
fault=unknown
# The frame and the place come when the window manager gets to them: up to 30 s.
for _ in $(seq 300); do
  left=0 right=0 top=0 bottom=0
  read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ',') || true
  : "${left:=0}" "${right:=0}" "${top:=0}" "${bottom:=0}"
  # The client's place on the screen and its size.
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  fault=
  if ((x - left < 0 || y - top < 0 || x + w + right > screen_w || y + h + bottom > screen_h)); then
    fault="at $x,$y, ${w}x$h with its frame $left $right $top $bottom, reaches off the ${screen_w}x$screen_h screen"
  elif ((w < least_w - 1 || h < least_h - 1)); then
    fault="is ${w}x$h, below its smallest ${least_w}x$least_h"
  fi
  [ -z "$fault" ] && break
  sleep 0.1
done
[ -z "$fault" ] || { echo "the scope's window $fault"; exit 1; }
echo "scope at scale $scale on ${screen_w}x$screen_h: ${w}x$h at $x,$y, frame $left $right $top $bottom: within the screen"
