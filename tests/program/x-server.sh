#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb), with DISPLAY and XAUTHORITY set:
#   x-server.sh [WIDTHxHEIGHT] -- COMMAND [ARGUMENT...]     (1280x1024 by default)
# The server picks a free display itself (-displayfd) and gives its number once it
# takes connections; the command starts only once a client has connected. The server
# never resets (-noreset): one that resets as its last client leaves refuses the next
# for a moment, as when a short xprop ends before the window manager has connected.
# Every wait is bounded; a server that does not come up fails the run with what it
# said. The command's exit status is this one's.
set -euo pipefail
screen=1280x1024
if [ "${1:-}" != -- ]; then screen=${1:-}; shift || true; fi
if [ "${1:-}" != -- ] || [ $# -lt 2 ]; then
  echo "usage: x-server.sh [WIDTHxHEIGHT] -- COMMAND [ARGUMENT...]" >&2
  exit 2
fi
shift
for tool in Xvfb:xvfb xauth:xauth xprop:x11-utils; do
  command -v "${tool%:*}" >/dev/null || { echo "x-server.sh: ${tool%:*} is missing (Debian: ${tool#*:})" >&2; exit 1; }
done

dir=$(mktemp -d)
xvfb=''
trap 'if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi; rm -rf "$dir"' EXIT
# The server reads every cookie of its authority file as it starts, whatever display
# an entry names; clients look theirs up by display, so the cookie is added again under
# the server's number once that is known.
export XAUTHORITY=$dir/Xauthority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
touch "$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
# The number's file is there before the server starts, so that it is read, never missed.
: >"$dir/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$XAUTHORITY" -screen 0 "${screen}x24" \
  3>"$dir/display" </dev/null >"$dir/log" 2>&1 &
xvfb=$!

number=''
for _ in $(seq 600); do # 30 s
  # A whole line: read fails on a number whose newline is not written yet.
  if IFS= read -r line <"$dir/display" && [[ $line =~ ^[0-9]+$ ]]; then number=$line; break; fi
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$number" ]; then
  if kill -0 "$xvfb" 2>/dev/null; then echo "x-server.sh: Xvfb gave no display within 30 s; it said:" >&2
  else echo "x-server.sh: Xvfb ended as it started; it said:" >&2; fi
  cat "$dir/log" >&2
  exit 1
fi
export DISPLAY=:$number
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
connected=false seen=''
for _ in $(seq 600); do
  if seen=$(xprop -root _NET_SUPPORTED 2>&1 >/dev/null); then connected=true; break; fi
  sleep 0.05
done
if ! $connected; then
  echo "x-server.sh: Xvfb on $DISPLAY took no connection within 30 s: $seen" >&2
  cat "$dir/log" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit $status
