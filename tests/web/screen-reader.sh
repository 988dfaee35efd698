#!/usr/bin/env bash
# What Orca says of the page in Chromium, from Orca's debug log ("SPEECH OUTPUT"), with
# the page driven by keys (run-screen-reader.js):
#   page:   at load the focused slider; a slider's readout as it moves; the description
#           read whole; the scope's buttons and its rows, each a stop of Tab read as
#           "programming. measurement";
#   dialog: the selection dialog said as one, with its focused button, at load.
# Orca runs without a speech synthesizer or a braille display: it says nothing aloud
# and logs what it would say. Usage (on an X server, tests/program/x-server.sh):
#   screen-reader.sh NODE SITE CASE
set -euo pipefail
here=$(dirname "$(realpath "$0")")
. "$here/../program/helpers.sh"
node=$1 site=$2 case=$3
# Orca, the bus, the browser and what they write stay in a folder of the test's own,
# in a session of its own (tests/program/helpers.sh).
screen_reader_test "$0" "$@"

work=$HOME
launcher='' orca=''
trap '[ -n "$orca" ] && { kill -KILL "$orca"; wait "$orca" || true; } 2>/dev/null; [ -n "$launcher" ] && kill "$launcher" 2>/dev/null
      rm -rf "$work"' EXIT
start_a11y_bus "$bus_launcher"

# Orca's own settings: no speech server (Orca then logs each sentence and says
# nothing), its log written line by line, so that it can be followed.
mkdir "$work/orca"
cat >"$work/orca/orca-customizations.py" <<'PY'
import orca.debug
import orca.settings

orca.settings.speechServerFactory = None
if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
PY
log=$work/orca.log
: >"$log"
orca --user-prefs "$work/orca" --disable braille --debug-file "$log" >"$work/orca.out" 2>&1 &
orca=$!
"$node" "$here/run-screen-reader.js" --site "$site" --log "$log" --orca "$orca" --orca-said "$work/orca.out" "$case"
