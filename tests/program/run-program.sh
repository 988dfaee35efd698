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
#   small_screen_wm the same under a window manager, whose frame must fit too; and
#            when the frame changes (the window manager's title font grows), the
#            control window is fitted again for the new frame;
#   small_screen_wm_resized, small_screen_wm_moved the same, but the user resizes or
#            moves the control window before the frame changes: it is left as the
#            user left it.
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
# The window manager's frame around WINDOW: "LEFT RIGHT TOP BOTTOM", 0 0 0 0 without one.
frame_of() {
  local extents
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ',')
  echo "${extents:-0 0 0 0}"
}
client_size() { xdotool getwindowgeometry --shell "$1" | awk -F= '$1 == "WIDTH" {w = $2} $1 == "HEIGHT" {h = $2} END {print w "x" h}'; }
# Asks the window manager for a client size and waits for the one expected.
resize() {
  local window=$1 asked=$2 expected=$3 what=$4
  xdotool windowsize "$window" "${asked%x*}" "${asked#*x}"
  for _ in $(seq 400); do [ "$(client_size "$window")" = "$expected" ] && return 0; sleep 0.05; done # 20 s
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
  for _ in $(seq 400); do # 20 s
    read -r left right top bottom < <(frame_of "$window")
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

# The window manager's frame changes when its title font does: openbox reads its
# settings again, titles in SIZE points.
title_font() { # SIZE
  [ -f /etc/xdg/openbox/rc.xml ] || { echo "openbox's rc.xml is missing (Debian: openbox)"; exit 1; }
  sed "s|<size>8</size>|<size>$1</size>|" /etc/xdg/openbox/rc.xml >"$work/rc.xml"
}
# Changes the frame and waits until the window manager has put the new one around WINDOW.
change_frame() { # WINDOW SIZE
  local before
  before=$(frame_of "$1")
  title_font "$2"
  openbox --reconfigure
  for _ in $(seq 400); do [ "$(frame_of "$1")" != "$before" ] && return 0; sleep 0.05; done
  echo "the frame stayed $before when the title font became $2 points"
  exit 1
}
# The frame's top left and the client's size: what the user leaves when moving or
# resizing a window, and what a new frame does not change.
frame_place() { # WINDOW
  local left right top bottom
  read -r left right top bottom < <(frame_of "$1")
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^[XY]=')"
  echo "frame at $((X - left)),$((Y - top)), client $(client_size "$1")"
}
# Two keys on the focused slider, each waited for in the journal: the program has
# handled every event before them.
handled_by_program() { # WINDOW
  local expected
  expected=$(($(lines) + 2))
  xdotool windowfocus --sync "$1"
  xdotool key --window "$1" Right
  xdotool key --window "$1" Left
  wait_for_lines "$expected"
}

case $case in min_size | small_screen_wm*)
  title_font 8
  start_openbox "$work/rc.xml"
  ;;
esac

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
small_screen | small_screen_wm*)
  dialog=$(find_window '^Device Selection - Varnock$')
  expect_fitted "$dialog" "the dialog" 249x157 160x130
  choose_row_5_by_keys "$dialog"
  main=$(find_window '^200$')
  expect_fitted "$main" "the control window" 971x686 479x492
  expected=$( { detection_calls; startup_calls 5; } )
  case $case in
  small_screen_wm)
    change_frame "$main" 20
    expect_fitted "$main" "with a new frame, the control window" 971x686 479x492
    ;;
  small_screen_wm_resized | small_screen_wm_moved)
    wait_for_lines "$(wc -l <<<"$expected")"
    if [ "$case" = small_screen_wm_resized ]; then
      resize "$main" 600x500 600x500 "the control window"
    else
      # The user drags the frame 20 pixels left and 30 down.
      read -r left right top bottom < <(frame_of "$main")
      eval "$(xdotool getwindowgeometry --shell "$main" | grep -E '^[XY]=')"
      size=$(client_size "$main") moved="frame at $((X - left - 20)),$((Y - top + 30))"
      xdotool windowmove "$main" $((X - left - 20)) $((Y - top + 30))
      for _ in $(seq 400); do [ "$(frame_place "$main")" = "$moved, client $size" ] && break; sleep 0.05; done
      [ "$(frame_place "$main")" = "$moved, client $size" ] ||
        { echo "the control window, moved by the user, has its $(frame_place "$main"), not its $moved, client $size"; exit 1; }
    fi
    left_by_user=$(frame_place "$main")
    change_frame "$main" 20
    handled_by_program "$main"
    # The window manager has also handled whatever the program asked before it reads
    # its settings again.
    change_frame "$main" 14
    [ "$(frame_place "$main")" = "$left_by_user" ] ||
      { echo "left by the user with its $left_by_user, the control window with a new frame has its $(frame_place "$main")"; exit 1; }
    expected=$(printf '%s\n' "$expected" "CTR_8254ModeLoad 5 0 1 1 199 -> 0" "CTR_8254ModeLoad 5 0 1 1 200 -> 0")
    ;;
  esac
  ;;
*) echo "unknown case $case"; exit 2 ;;
esac

if [ -n "$main" ]; then
  "$close_window" "$main"
  ends_with_0
fi
if ! diff <(echo "$expected") "$BREMMEL_JOURNAL"; then echo "the journal differs (< expected, > journal)"; exit 1; fi
echo "$case: journal as expected"
