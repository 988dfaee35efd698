#!/usr/bin/env bash
# Runs the real program under X with its accessibility bridge on, in a D-Bus session
# of its own, and reads its windows through AT-SPI as a screen reader would:
#   the control window on the default board, a frame: each channel label reads its readout
#   and names its channel, each slider is named after its channel and carries the
#   readout; a key on the first slider changes both readouts;
#   the selection dialog in a German Latin-1 locale, a modal dialog: a board name
#   with a non-ASCII byte reads correctly in its row.
# Usage: run-accessibility.sh VARNOCK CLOSE-WINDOW   (on an X server, x-server.sh)
set -euo pipefail
. "$(dirname "$(realpath "$0")")/helpers.sh"
exe=$1 close_window=$2
here=$(dirname "$(realpath "$0")")
python=${ATSPI_PYTHON:-/usr/bin/python3}
bus_launcher=/usr/libexec/at-spi-bus-launcher

missing() { echo "accessibility: $1 is missing (Debian: $2)"; exit 1; }
command -v dbus-run-session >/dev/null || missing dbus-run-session dbus
command -v dbus-send >/dev/null || missing dbus-send dbus-bin
[ -x "$bus_launcher" ] || missing "$bus_launcher" at-spi2-core
"$python" -c 'import pyatspi' 2>/dev/null || missing "pyatspi for $python" python3-pyatspi
locale -a | grep -qix 'de_DE.iso88591' || missing "the locale de_DE.ISO-8859-1" "locales, then localedef or locale-gen"
# The program and the reader must meet on a bus that nothing else on the machine uses.
if [ -z "${VARNOCK_OWN_SESSION:-}" ]; then VARNOCK_OWN_SESSION=1 exec dbus-run-session -- "$0" "$@"; fi

work=$(mktemp -d)
pid='' launcher=''
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$launcher" ] && kill "$launcher" 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

start_a11y_bus "$bus_launcher"

# The reader prints UTF-8 whatever locale the program runs in.
read_window() { LC_ALL=C.UTF-8 PYTHONIOENCODING=utf-8 "$python" "$here/atspi-read.py" "$pid" "$1"; }
expect_reading() {
  if ! diff <(echo "$2") <(read_window "$1"); then echo "$3 reads otherwise (< expected, > read)"; exit 1; fi
}
# The control window in tree order: the pulse rows from the top, the spare rows and
# the frequency rows from the bottom up, each group's caption above it.
control_window() {
  local first=$1 tag
  echo "frame | 200 | "
  for tag in 1 2 3 4 5 6 7 8; do
    local readout="CTR$tag: 0%"
    [ "$tag" -eq 1 ] && readout=$first
    echo "label | $readout | Channel $tag duty cycle"
    echo "slider | Channel $tag duty | $readout"
  done
  for tag in 14 13; do echo "label |  | Channel $tag duty cycle"; echo "slider | Channel $tag duty | "; done
  echo "label | spare counters | "
  for tag in 12 11 10 9; do
    echo "label | CTR$tag: 5000000.00 Hz | Channel $tag frequency"
    echo "slider | Channel $tag frequency divisor | CTR$tag: 5000000.00 Hz"
  done
  echo "label | FGO counters, square waves on output | "
}

# The default board: the window comes up programmed, focus on the first slider.
export BREMMEL_JOURNAL=$work/journal
unset BREMMEL_BOARDS
"$exe" & pid=$!
main=$(find_window '^200$')
wait_for_lines 14
expect_reading 200 "$(control_window 'CTR1: 0%')" "the control window"
xdotool windowfocus --sync "$main"
xdotool key Right
wait_for_lines 15
moved=$(tail -n 1 "$BREMMEL_JOURNAL")
[ "$moved" = "CTR_8254ModeLoad 4294967293 0 1 1 199 -> 0" ] || { echo "Right on the first slider sent: $moved"; exit 1; }
expect_reading 200 "$(control_window 'CTR1: 0.5%')" "after Right on the first slider, the control window"
"$close_window" "$main"
ends_with_0

# A Latin-1 name from the library, in a Latin-1 locale.
export BREMMEL_JOURNAL=$work/journal-dialog BREMMEL_BOARDS=$'0:0x1234:Other;6:0x8020:Caf\xe9'
LC_ALL=de_DE.ISO-8859-1 "$exe" & pid=$!
dialog=$(find_window '^Device Selection - Varnock$')
# A dialog, modal while it runs (at start-up, before the control window shows).
rows=$(echo "dialog | Device Selection - Varnock | modal"; for i in 0 1 2 3 4 5 6 7; do
  case $i in
  0) echo "list item | 0: Other <not for this sample> | " ;;
  6) echo "list item | 6: Café | " ;;
  *) echo "list item | $i: <no device at this index> | " ;;
  esac
done)
expect_reading 'Device Selection - Varnock' "$rows" "in de_DE.ISO-8859-1, the dialog"
"$close_window" "$dialog"
ends_with_0
echo "accessibility: the readouts, the channels and the Latin-1 board name read as expected"
