#!/usr/bin/env bash
# Runs the real program under X on the simulated library and acts as its user:
#   default  the default board answers: the control window comes up, the user closes it;
#   go       a foreign board at the default: in the dialog the user clicks row 5, then Go;
#   close    the same dialog, closed by its frame: the program ends at once;
#   enter    the same dialog by keys alone: Tab to the list, down to row 5, Return;
#   escape   the same dialog, Escape: the program ends at once;
#   min_size under a window manager, the dialog and then the control window resized
#            below their smallest client sizes stop there, and resized above them
#            take the size asked for;
#   small_screen on a screen smaller than a window's designed size, the dialog and
#            then the control window open as large as the screen allows, never
#            below their smallest, centred, nothing of them off the screen's top left;
#   small_screen_wm the same under a window manager, whose frame must fit too.
# Checks the process's exit status and the journal of every device call.
set -euo pipefail
. "$(dirname "$(realpath "$0")")/helpers.sh"
exe=$1 close_window=$2 case=$3

work=$(mktemp -d)
pid='' wm='' main=''
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT
export BREMMEL_JOURNAL=$work/journal QT_QPA_PLATFORM=xcb
if [ "$case" = default ]; then unset BREMMEL_BOARDS; else export BREMMEL_BOARDS='2:0x1234:Bench meter;5:0x8020:Korvalt'; fi

startup_calls() {
  echo "CTR_8254ModeLoad $1 0 0 2 200 -> 0"
  for tag in 1 2 3 4 5 6 7 8; do echo "CTR_8254ModeLoad $1 0 $tag 1 200 -> 0"; done
  for tag in 9 10 11 12; do echo "CTR_8254ModeLoad $1 0 $tag 3 2 -> 0"; done
}
# Row 0 is selected when the dialog opens and Go holds the focus.
choose_row_5_by_keys() {
  xdotool windowfocus --sync "$1"
  xdotool key Tab Tab Down Down Down Down Down Return
}
client_size() { xdotool getwindowgeometry --shell "$1" | awk -F= '$1 == "WIDTH" {w = $2} $1 == "HEIGHT" {h = $2} END {print w "x" h}'; }
# Asks the window manager for a client size and waits for the one expected.
resize() {
  local window=$1 asked=$2 expected=$3 what=$4
  xdotool windowsize "$window" "${asked%x*}" "${asked#*x}"
  for _ in $(seq 100); do [ "$(client_size "$window")" = "$expected" ] && return 0; sleep 0.05; done
  echo "$what, asked for $asked, is $(client_size "$window"), not $expected"
  exit 1
}
# WINDOW WHAT DESIGNED-WxH SMALLEST-WxH: the window opened at its designed size cut
# to what the screen leaves beside the window manager's frame (if any), never below its
# smallest, centred on the screen, its frame on the screen where it fits.
expect_fitted() {
  local window=$1 what=$2 designed=$3 smallest=$4 screen_w screen_h
  read -r screen_w screen_h < <(xdotool getdisplaygeometry)
  fit() { local size=$1 room=$2 least=$3; ((size > room)) && size=$room; ((size < least)) && size=$least; echo "$size"; }
  local left right top bottom w h x y fault
  for _ in $(seq 60); do
    left=0 right=0 top=0 bottom=0
    read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null |
      sed -n 's/.* = //p' | tr -d ',') || true
    : "${left:=0}" "${right:=0}" "${top:=0}" "${bottom:=0}"
    w=$(fit "${designed%x*}" $((screen_w - left - right)) "${smallest%x*}")
    h=$(fit "${designed#*x}" $((screen_h - top - bottom)) "${smallest#*x}")
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^[XY]=')"
    x=$X y=$Y fault=
    # Before it maps a window, a program does not know the frame the window manager
    # will put around it: the client or the frame may be the part centred.
    local want_x=$(((screen_w - w) / 2)) want_y=$(((screen_h - h) / 2)) slack_x=$((left + right + 1))
    local slack_y=$((top + bottom + 1))
    ((want_x < left)) && want_x=$left
    ((want_y < top)) && want_y=$top
    if [ "$(client_size "$window")" != "${w}x$h" ]; then
      fault="opens at $(client_size "$window") on a ${screen_w}x$screen_h screen, frame $left $right $top $bottom, not ${w}x$h"
    elif ((x < want_x - slack_x || x > want_x + slack_x || y < want_y - slack_y || y > want_y + slack_y)); then
      fault="opens at $x,$y on a ${screen_w}x$screen_h screen, not centred at $want_x,$want_y"
    elif ((w + left + right <= screen_w && (x - left < 0 || x + w + right > screen_w))) ||
      ((h + top + bottom <= screen_h && (y - top < 0 || y + h + bottom > screen_h))); then
      fault="at $x,$y with its frame $left $right $top $bottom reaches off the ${screen_w}x$screen_h screen"
    fi
    [ -z "$fault" ] && return 0
    sleep 0.05
  done
  echo "$what $fault"
  exit 1
}
detection_calls() {
  printf '%s\n' "QueryDeviceInfo 4294967293 * - - - - -> 0" "GetDevices -> 0x00000024" \
    "QueryDeviceInfo 2 * 256 * - - -> 0" "QueryDeviceInfo 5 * 256 * - - -> 0"
}

if [ "$case" = min_size ] || [ "$case" = small_screen_wm ]; then
  command -v openbox >/dev/null || { echo "min_size needs a window manager: openbox is missing (Debian: openbox)"; exit 1; }
  command -v xprop >/dev/null || { echo "min_size needs xprop (Debian: x11-utils)"; exit 1; }
  openbox >"$work/openbox.log" 2>&1 & wm=$!
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { cat "$work/openbox.log"; echo "openbox did not take the screen"; exit 1; }
fi

"$exe" & pid=$!
case $case in
default)
  main=$(find_window '^200$')
  expected=$( { echo "QueryDeviceInfo 4294967293 * - - - - -> 0"; startup_calls 4294967293; } )
  ;;
go)
  dialog=$(find_window '^Device Selection - Varnock$')
  # Rows are 13 pixels high below the list's frame; Go sits at the top right.
  xdotool mousemove --window "$dialog" 40 $((2 + 5 * 13 + 6)) click 1
  xdotool mousemove --window "$dialog" 204 20 click 1
  main=$(find_window '^200$')
  expected=$( { detection_calls; startup_calls 5; } )
  ;;
close)
  dialog=$(find_window '^Device Selection - Varnock$')
  "$close_window" "$dialog"
  ends_with_0
  expected=$(detection_calls)
  ;;
enter)
  dialog=$(find_window '^Device Selection - Varnock$')
  choose_row_5_by_keys "$dialog"
  main=$(find_window '^200$')
  expected=$( { detection_calls; startup_calls 5; } )
  ;;
escape)
  dialog=$(find_window '^Device Selection - Varnock$')
  xdotool windowfocus --sync "$dialog"
  xdotool key Escape
  ends_with_0
  expected=$(detection_calls)
  ;;
min_size)
  dialog=$(find_window '^Device Selection - Varnock$')
  resize "$dialog" 100x80 160x130 "the dialog"
  resize "$dialog" 300x250 300x250 "the dialog"
  choose_row_5_by_keys "$dialog"
  main=$(find_window '^200$')
  resize "$main" 300x200 479x492 "the control window"
  resize "$main" 1000x700 1000x700 "the control window"
  expected=$( { detection_calls; startup_calls 5; } )
  ;;
small_screen | small_screen_wm)
  dialog=$(find_window '^Device Selection - Varnock$')
  expect_fitted "$dialog" "the dialog" 249x157 160x130
  choose_row_5_by_keys "$dialog"
  main=$(find_window '^200$')
  expect_fitted "$main" "the control window" 971x686 479x492
  expected=$( { detection_calls; startup_calls 5; } )
  ;;
*) echo "unknown case $case"; exit 2 ;;
esac

if [ -n "$main" ]; then
  "$close_window" "$main"
  ends_with_0
fi
if ! diff <(echo "$expected") "$BREMMEL_JOURNAL"; then echo "the journal differs (< expected, > journal)"; exit 1; fi
echo "$case: journal as expected"
