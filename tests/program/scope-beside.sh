#!/usr/bin/env bash
# bremmel-scope -- Varnock under a window manager (openbox): once the program's window
# shows, the scope's window stands beside it, not over it, where the screen has room
# for the scope's smallest frame beside it, and is the active window; where it does not,
# the scope's frame stays within the screen, narrowed or lowered to its smallest. The program's window is never moved.
# Usage: scope-beside.sh SCOPE VARNOCK   (on an X server of the screen's size, x-server.sh)
set -euo pipefail
. "$(dirname "$(realpath "$0")")/helpers.sh"
scope=$1 exe=$2
work=$(mktemp -d)
wm='' scope_pid=''
trap '[ -n "$scope_pid" ] && kill "$scope_pid" 2>/dev/null; [ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT
start_openbox

export QT_QPA_PLATFORM=xcb
unset BREMMEL_FEED BREMMEL_BOARDS BREMMEL_JOURNAL BREMMEL_CAPTURE
"$scope" -- "$exe" & scope_pid=$!
main=$(find_window '^200$')
scope_window=$(find_window '^bremmel-scope')
read -r screen_w screen_h < <(xdotool getdisplaygeometry)

# A window's frame as "LEFT TOP RIGHT BOTTOM" on the screen.
frame_of() {
  local left=0 right=0 top=0 bottom=0 X=0 Y=0 WIDTH=0 HEIGHT=0
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ',') || true
  : "${left:=0}" "${right:=0}" "${top:=0}" "${bottom:=0}"
  # The client's place as the X server translates it (xwininfo), and its size.
  read -r X Y WIDTH HEIGHT < <(xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ { x = $2 }
    /Absolute upper-left Y/ { y = $2 } /^ *Width/ { w = $2 } /^ *Height/ { h = $2 } END { print x, y, w, h }')
  echo $((X - left)) $((Y - top)) $((X + WIDTH + right)) $((Y + HEIGHT + bottom))
}

read -r m_left m_top m_right m_bottom < <(frame_of "$main")
fault=unknown
# The program's window comes, then the scope looks for it: up to 30 s.
for _ in $(seq 300); do
  read -r m_left m_top m_right m_bottom < <(frame_of "$main")
  read -r s_left s_top s_right s_bottom < <(frame_of "$scope_window")
  active=$(xdotool getactivewindow 2>/dev/null || echo none)
  # Room beside the program's window for the scope's smallest frame, 480 by 346 and
  # the frame (openbox's: 2 across, 25 down)?
  side_by_side=$((m_left >= 482 || screen_w - m_right >= 482 || m_top >= 371 || screen_h - m_bottom >= 371))
  fault=
  if ((s_left < 0 || s_top < 0 || s_right > screen_w || s_bottom > screen_h)); then
    fault="the scope's frame $s_left,$s_top to $s_right,$s_bottom reaches off the ${screen_w}x$screen_h screen"
  elif ((side_by_side && s_left < m_right && m_left < s_right && s_top < m_bottom && m_top < s_bottom)); then
    fault="the scope's frame $s_left,$s_top to $s_right,$s_bottom overlaps the program's, $m_left,$m_top to $m_right,$m_bottom"
  elif ((!side_by_side && s_right - s_left > 484 && s_bottom - s_top > 373)); then
    fault="with no room beside the program's window, the scope's frame $s_left,$s_top to $s_right,$s_bottom is neither at its smallest width, 482, nor at its smallest height, 371"
  elif [ "$active" != "$scope_window" ]; then
    fault="the active window is $active, not the scope's $scope_window"
  fi
  [ -z "$fault" ] && break
  sleep 0.1
done
[ -z "$fault" ] || { echo "on ${screen_w}x$screen_h: $fault"; exit 1; }
# Where it came to rest, it stays: it is not fitted again for the screen's centre.
sleep 1
read -r now_left now_top _ _ < <(frame_of "$scope_window")
((now_left == s_left && now_top == s_top)) || { echo "the scope moved on to $now_left,$now_top from $s_left,$s_top"; exit 1; }
read -r again_left again_top _ _ < <(frame_of "$main")
((again_left == m_left && again_top == m_top)) || { echo "the program's window moved to $again_left,$again_top"; exit 1; }
echo "on ${screen_w}x$screen_h: program $m_left,$m_top to $m_right,$m_bottom, scope $s_left,$s_top to $s_right,$s_bottom, active"
