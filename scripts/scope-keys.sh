# shellcheck shell=bash
# Read by the scripts that take pictures of bremmel-scope beside Varnock on the
# simulated board (scope-screenshots.sh, measured-screenshot.sh): the picture folder,
# the environment they start from, and the keys that set the channels the pictures show.
# Sets out (the first argument's folder, docs unless given) and helpers (the functions
# below as text, for the shells under xvfb-run, which inherit no exported function).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
out=$(realpath -m "${1:-docs}")
bash scripts/install-deps.sh imagemagick
mkdir -p "$out"
export LC_ALL=C.UTF-8
unset BREMMEL_BOARDS BREMMEL_CAPTURE BREMMEL_FEED

# The keys, sent to whichever window has the focus: Varnock's, focus on channel 1.
# Channel 1 to 20, channel 3 to 50, channel 10 to 1024: 20 + 50 + 1022 calls.
channel_keys() {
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
