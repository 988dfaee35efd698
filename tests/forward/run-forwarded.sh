#!/usr/bin/env bash
# The real program (and the scope) with BREMMEL_FORWARD naming the stand-in maker's
# library, under X: on Linux, and the Windows build under Wine.
#   session  the key session of tests/program/key-session.sh through the pass-through:
#            the stand-in receives exactly the calls of EXPECTED (the simulated
#            board's journal of that session), byte for byte, and the journal is
#            EXPECTED with the time of each call added;
#   refused  a relative path, with BREMMEL_BOARDS set: two lines said (the board list
#            ignored, the library refused), and the program sees no board: the
#            selection dialog opens and every call answers "no device";
#   scope    bremmel-scope -- Varnock: the scope's title says a real board's
#            programming is shown.
# Usage: run-forwarded.sh CASE PREFIX STAND-IN EXPECTED RUN...
#   PREFIX is put before a path the program reads ("Z:" under Wine, else "-");
#   RUN... starts the program (or for "scope", the scope with "-- PROGRAM").
set -euo pipefail
case=$1 prefix=$2 standin=$3 expected=$4
shift 4
[ "$prefix" = - ] && prefix=
here=$(dirname "$(realpath "$0")")
# An X server of the test's own, its number picked by the server itself (xvfb-run -a
# picks one that a test starting at the same moment may pick too: seen on two cores,
# the scope then found no display).
if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../program/x-server.sh" 1280x1024 -- bash "$0" "$case" "${prefix:--}" "$standin" "$expected" "$@"
fi
. "$here/../program/helpers.sh"
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
unset BREMMEL_BOARDS BREMMEL_CAPTURE BREMMEL_FEED
export BREMMEL_FORWARD=$prefix$standin MAKERS_LOG=$prefix$work/makers.log MAKERS_SCRIPT=$prefix$work/makers.script
printf 'devices 1\nboard 0 0x8020 Korvalt\ndelay 1000\n' >"$work/makers.script"

case $case in
session)
  bash "$here/../program/key-session.sh" "$@" >"$work/journal"
  sed 's/ -> .*//' "$expected" >"$work/calls"
  if ! cmp -s "$work/calls" "$work/makers.log"; then
    diff "$work/calls" "$work/makers.log" || true
    echo "the stand-in did not receive the key session's calls (< made, > received)"
    exit 1
  fi
  if grep -vqE ' in [0-9]+\.[0-9] us$' "$work/journal"; then
    grep -vE ' in [0-9]+\.[0-9] us$' "$work/journal" | head -n 3
    echo "a journal line does not say how long its call took"
    exit 1
  fi
  # Every call took the stand-in's 1 ms at least.
  if awk '{ if ($(NF - 1) + 0 < 1000) bad = 1 } END { exit !bad }' "$work/journal"; then
    echo "a call is said to have taken less than the stand-in's 1 ms"
    exit 1
  fi
  sed -E 's/ in [0-9]+\.[0-9] us$//' "$work/journal" >"$work/statuses"
  if ! cmp -s "$expected" "$work/statuses"; then
    diff "$expected" "$work/statuses" || true
    echo "the journal's calls and statuses differ from $expected"
    exit 1
  fi
  echo "the stand-in received the key session's $(wc -l <"$work/calls") calls byte for byte; the journal says what each answered and took:"
  head -n 3 "$work/journal"
  ;;
refused)
  export BREMMEL_FORWARD=Bremmel/libbremmel.so BREMMEL_BOARDS='0:0x8020:Korvalt' BREMMEL_JOURNAL=$work/journal
  "$@" 2>"$work/said" & pid=$!
  find_window '^Device Selection - Varnock$' >/dev/null
  wait_for_lines 2
  said=$(tr -d '\r' <"$work/said" | grep '^bremmel' || true)
  want="bremmel: BREMMEL_BOARDS is ignored: every call goes to the maker's library (BREMMEL_FORWARD)
bremmel: BREMMEL_FORWARD: \"Bremmel/libbremmel.so\" is not an absolute path; name the maker's library by its full path; no board is seen"
  if [ "$said" != "$want" ]; then
    printf 'said:\n%s\nnot:\n%s\n' "$said" "$want"
    exit 1
  fi
  if [ "$(head -n 1 "$BREMMEL_JOURNAL")" != 'QueryDeviceInfo 4294967293 * - - - - -> 1' ]; then
    echo "the start-up's query was answered otherwise than \"no device\":"
    head -n 1 "$BREMMEL_JOURNAL"
    exit 1
  fi
  if grep -vqE ' -> (1|0x00000000)$' "$BREMMEL_JOURNAL"; then
    grep -vE ' -> (1|0x00000000)$' "$BREMMEL_JOURNAL"
    echo "a call found a board"
    exit 1
  fi
  if [ -e "$work/makers.log" ]; then echo "a call reached a library"; exit 1; fi
  echo "refused in two lines; the selection dialog opened with no board:"
  cat "$BREMMEL_JOURNAL"
  ;;
scope)
  export BREMMEL_JOURNAL=$work/journal
  "$@" & pid=$!
  title="a real board's programming and expected outputs"
  # The start-up asks the default board for its product id alone: no name is known.
  window=$(find_window "^bremmel-scope: board 0, $title$")
  program=$(find_window '^200$')
  echo "the scope's title: $(xdotool getwindowname "$window")"
  # The program ends (the scope started it), then the scope.
  program_pid=$(xdotool getwindowpid "$program")
  kill "$program_pid"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  grep -q ' in [0-9.]* us$' "$BREMMEL_JOURNAL" || { echo "the program's calls were not forwarded"; exit 1; }
  ;;
*)
  echo "unknown case $case"
  exit 2
  ;;
esac
