#!/usr/bin/env bash
# Counts the requests a Windows program makes of Wine's server from its start to its
# end, a figure that holds still however loaded the machine is (the time does not):
#
#   wine-requests.sh PREFIX LAUNCHES PROGRAM.exe...
#
# prints "PROGRAM.exe COUNT" for each launch of each program, in turn. The prefix gets
# a wineserver of this script's own that traces every request (wineserver -d1); the
# program's own threads are told from the rest (Wine's desktop and services) by the
# Unix pid its first thread gives the server, and the threads it starts after. One
# uncounted launch of each first brings up Wine's desktop and services, as a user's
# session has them. The programs run on the display given (DISPLAY), with the
# environment as it is; the benchmark's builds end themselves once shown.
set -euo pipefail
prefix=$1 launches=$2
shift 2
export WINEPREFIX=$prefix WINEARCH=win64 WINEDLLOVERRIDES="winemenubuilder.exe=d" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
trace=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$trace"' EXIT
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
wineserver -d1 -p -f 2>"$trace/server" &

run() { # EXE: runs it once, prints its requests
  local from
  from=$(stat -c %s "$trace/server")
  "$wine" "$1" >/dev/null 2>&1 </dev/null &
  local pid=$!
  wait "$pid" || true
  # The server writes a request's trace as it handles it: the exit's last lines are
  # there once the process is gone from the server too.
  sleep 0.5
  tail -c +"$((from + 1))" "$trace/server" | python3 -c '
import re, sys
pid = sys.argv[1]
own, count = set(), 0
line_re = re.compile(r"^([0-9a-f]{4}): ([a-z_]+)(\(|\(\) = )(.*)")
for raw in sys.stdin.buffer:
    m = line_re.match(raw.decode("latin-1"))
    if not m:
        continue
    tid, name, kind, rest = m.groups()
    if name == "init_first_thread" and kind == "(" and f"unix_pid={pid}," in rest:
        own.add(tid)
    if tid not in own:
        continue
    if kind == "(":
        count += 1
    elif name == "new_thread":
        started = re.search(r"tid=([0-9a-f]{4})", rest)
        if started:
            own.add(started.group(1))
print(count)
' "$pid"
}

for exe in "$@"; do run "$exe" >/dev/null; done
for ((launch = 1; launch <= launches; ++launch)); do
  for exe in "$@"; do echo "$(basename "$exe") $(run "$exe")"; done
done
