#!/usr/bin/env bash
# Drives the real program under X by keys with Debian's screen reader, Orca, listening,
# and checks every sentence Orca says, as its debug log records them ("SPEECH OUTPUT"):
#   control: the control window's focus from channel 1 to 3, the keys on channel 3
#            (each move says its readout), Tab on to channel 10 and End there;
#   dialog:  the selection dialog's window, its Go button and list, its rows on Down;
#   scope:   bremmel-scope -- Varnock: the scope's buttons and rows by Tab, and OUT3's
#            row after channel 3 was moved in Varnock.
# Orca runs without a speech synthesizer or a braille display: it says nothing aloud
# and logs what it would say. Usage: run-screen-reader.sh VARNOCK CLOSE-WINDOW SCOPE CASE
# (on an X server, x-server.sh).
set -euo pipefail
. "$(dirname "$(realpath "$0")")/helpers.sh"
exe=$1 close_window=$2 scope=$3 case=$4
# Orca, the bus and what they write (settings, dconf) stay in a folder of the test's
# own, in a session of its own (helpers.sh).
screen_reader_test "$0" "$@"

work=$HOME
pid='' scope_pid='' launcher='' orca=''
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$scope_pid" ] && kill "$scope_pid" 2>/dev/null
      [ -n "$orca" ] && { kill -KILL "$orca"; wait "$orca" || true; } 2>/dev/null; [ -n "$launcher" ] && kill "$launcher" 2>/dev/null
      rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset BREMMEL_BOARDS BREMMEL_CAPTURE BREMMEL_FEED
export BREMMEL_JOURNAL=$work/journal

start_a11y_bus "$bus_launcher"

# Orca's own settings folder: no speech server (Orca then logs each sentence and says
# nothing), and its log written line by line, so that it can be followed.
mkdir "$work/orca"
cat >"$work/orca/orca-customizations.py" <<'EOF'
import orca.debug
import orca.settings

orca.settings.speechServerFactory = None
if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
EOF
log=$work/orca.log
: >"$log"
orca --user-prefs "$work/orca" --disable braille --debug-file "$log" >"$work/orca.out" 2>&1 &
orca=$!

# What Orca said, one sentence a line, in order; the keys it echoes end in a space.
spoken() { sed -n "s/^[0-9:.]* - SPEECH OUTPUT: '\(.*\)' *{.*}$/\1/p" "$log"; }
said=0 # how many of the sentences the test has waited for
held='' # Orca stopped until the test first waits for a sentence
# Waits up to SECONDS (30) for Orca to say TEXT, after what was waited for before.
hear() { # TEXT [SECONDS]
  local line end=$((SECONDS + ${2:-30}))
  while [ "$SECONDS" -lt "$end" ]; do
    line=$(spoken | tail -n +$((said + 1)) | grep -n -x -F -m 1 -- "$1" | cut -d: -f1) || true
    if [ -n "$line" ]; then
      said=$((said + line))
      return 0
    fi
    if [ -n "$held" ]; then
      kill -CONT "$orca"
      held=''
    fi
    if ! kill -0 "$orca" 2>/dev/null; then
      local status=0
      wait "$orca" || status=$?
      echo "Orca ended$([ "$status" -gt 128 ] && echo " by signal $((status - 128))" || echo " with status $status"):"
      cat "$work/orca.out"
      exit 1
    fi
    sleep 0.1
  done
  echo "Orca did not say \"$1\"; after the sentence $said it said:"
  spoken | tail -n +$((said + 1))
  exit 1
}
# Everything Orca said from its start to the last sentence waited for, against
# what a user must hear: nothing missing, nothing twice, nothing else.
expect_speech() { # EXPECTED
  if ! diff <(echo "$1") <(spoken | head -n "$said"); then
    echo "Orca said otherwise (< expected, > said)"
    exit 1
  fi
}
# Presses KEY in the focused window and waits for the sentences that must follow.
press() { # KEY SENTENCE...
  local key=$1
  shift
  xdotool key "$key"
  for sentence in "$@"; do hear "$sentence"; done
}

# Up within 60 s, whatever the machine's load: Orca greets when it is ready.
hear 'Screen reader on.' 60
greeting='Screen reader on.'
# VARNOCK_ORCA_BEHIND=1: Orca is stopped from here until the test first waits for a
# sentence, so that the events of the windows coming up all reach it at once, as on a
# machine where everything starts for the first time and Orca falls behind.
if [ -n "${VARNOCK_ORCA_BEHIND:-}" ]; then
  kill -STOP "$orca"
  held=1
fi

case $case in
control)
  "$exe" & pid=$!
  main=$(find_window '^200$')
  # With no window manager, the window is active once it has the focus.
  xdotool windowfocus --sync "$main"
  hear 'CTR1: 0%'
  press Tab 'CTR2: 0%'
  press Tab 'CTR3: 0%'
  press Right 'CTR3: 0.5%'
  press Next 'CTR3: 10.5%'
  press Prior 'CTR3: 0.5%'
  press Left 'CTR3: 0%'
  press End 'CTR3: 100%'
  press Home 'CTR3: 0%'
  for tag in 4 5 6 7 8; do press Tab "CTR$tag: 0%"; done
  press Tab 'Channel 14 duty slider 0.'
  press Tab 'Channel 13 duty slider 0.'
  for tag in 12 11 10; do press Tab "CTR$tag: 5000000.00 Hz."; done
  press End 'CTR10: 152.59 Hz.'
  expect_speech "$greeting
200 frame.
Channel 1 duty slider 0.
CTR1: 0%
tab 
Channel 2 duty slider 0.
CTR2: 0%
tab 
Channel 3 duty slider 0.
CTR3: 0%
1
CTR3: 0.5%
page down 
21
CTR3: 10.5%
page up 
1
CTR3: 0.5%
0
CTR3: 0%
200
CTR3: 100%
0
CTR3: 0%
$(for tag in 4 5 6 7 8; do printf 'tab \nChannel %s duty slider 0.\nCTR%s: 0%%\n' "$tag" "$tag"; done)
tab 
Channel 14 duty slider 0.
tab 
Channel 13 duty slider 0.
$(for tag in 12 11 10; do printf 'tab \nChannel %s frequency divisor slider 2.\nCTR%s: 5000000.00 Hz.\n' "$tag" "$tag"; done)
65536
CTR10: 152.59 Hz."
  "$close_window" "$main"
  ends_with_0
  ;;
dialog)
  export BREMMEL_BOARDS='2:0x1234:Bench meter;5:0x8020:Korvalt'
  "$exe" & pid=$!
  dialog=$(find_window '^Device Selection - Varnock$')
  xdotool windowfocus --sync "$dialog"
  hear 'Go push button.'
  press Tab 'Redetect push button.'
  press Tab 'List with 8 items.'
  press Down '1: <no device at this index>'
  press Down '2: Bench meter <not for this sample>'
  press End '7: <no device at this index>'
  press Up '6: <no device at this index>'
  expect_speech "$greeting
Device Selection - Varnock dialog.
Go push button.
tab 
Redetect push button.
tab 
Device indices.
List with 8 items.
1: <no device at this index>
2: Bench meter <not for this sample>
7: <no device at this index>
6: <no device at this index>"
  "$close_window" "$dialog"
  ends_with_0
  ;;
scope)
  "$scope" -- "$exe" & scope_pid=$!
  main=$(find_window '^200$')
  # The scope takes the focus beside the program's window once that shows (up to
  # 30 s); the program's window is then given it.
  view=$(find_window '^bremmel-scope: board 0 \(Korvalt\)$')
  for _ in $(seq 300); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$view" ] && break; sleep 0.1; done
  # Orca drops a focus it has not presented yet when the next one comes: the scope's
  # window and its first button are heard before the focus moves on.
  hear 'bremmel-scope: board 0 (Korvalt) frame.'
  hear 'Zoom out (-) push button.'
  xdotool windowfocus --sync "$main"
  hear 'CTR1: 0%'
  press Tab 'CTR2: 0%'
  press Tab 'CTR3: 0%'
  press Next 'CTR3: 10%'
  press Next 'CTR3: 20%'
  xdotool windowfocus --sync "$view"
  hear 'Zoom out (-) push button.'
  press Tab 'Zoom in (+) push button.'
  press Tab 'Previous trigger push button.'
  press Tab 'Next trigger push button.'
  press Tab 'Freeze (Space) push button.'
  press Tab 'Next board push button.'
  press Tab 'CTR0: mode 2, count 200. OUT0: 99.50 % high, 50000.00 Hz, period 200 label.'
  press Tab 'CTR1: mode 1, count 200. OUT1: held low: mode 1 is retriggered before its count ends label.'
  press Tab 'CTR2: mode 1, count 200. OUT2: held low: mode 1 is retriggered before its count ends label.'
  press Tab 'CTR3: mode 1, count 160. OUT3: 20.00 % high, 50000.00 Hz, period 200 label.'
  # Channel 3 moved on in the program's window, which keeps its focus without being
  # the active one: the row in focus says its new measurement, once, as it settles
  # over the next 2 s.
  xdotool key --window "$main" Next
  hear 'OUT3: 30.00 % high, 50000.00 Hz, period 200.'
  sleep 3
  press Tab 'CTR4: mode 1, count 200. OUT4: held low: mode 1 is retriggered before its count ends label.'
  expect_speech "$greeting
bremmel-scope: board 0 (Korvalt) frame.
Zoom out (-) push button.
200 frame.
Channel 1 duty slider 0.
CTR1: 0%
tab 
Channel 2 duty slider 0.
CTR2: 0%
tab 
Channel 3 duty slider 0.
CTR3: 0%
page down 
20
CTR3: 10%
page down 
40
CTR3: 20%
bremmel-scope: board 0 (Korvalt) frame.
Zoom out (-) push button.
tab 
Zoom in (+) push button.
tab 
Previous trigger push button.
tab 
Next trigger push button.
tab 
Freeze (Space) push button.
tab 
Next board push button.
tab 
CTR0: mode 2, count 200. OUT0: 99.50 % high, 50000.00 Hz, period 200 label.
tab 
CTR1: mode 1, count 200. OUT1: held low: mode 1 is retriggered before its count ends label.
tab 
CTR2: mode 1, count 200. OUT2: held low: mode 1 is retriggered before its count ends label.
tab 
CTR3: mode 1, count 160. OUT3: 20.00 % high, 50000.00 Hz, period 200 label.
page down 
OUT3: 30.00 % high, 50000.00 Hz, period 200.
tab 
CTR4: mode 1, count 200. OUT4: held low: mode 1 is retriggered before its count ends label."
  "$close_window" "$main"
  ;;
*)
  echo "usage: run-screen-reader.sh VARNOCK CLOSE-WINDOW SCOPE control|dialog|scope"
  exit 2
  ;;
esac
echo "screen reader ($case): Orca said what a user must hear"
