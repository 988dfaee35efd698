#!/usr/bin/env bash
# The scope's command line as other tools': --help and --version on standard output
# with status 0; a wrong command line (a capture that cannot be read among them) the
# usage or the fault on standard error, status 2, and no window: with no display to open one on, a scope that tried would fail otherwise
# (under Wine, which brings a display of its own, it would not end in time).
# Usage: scope-command-line.sh SCOPE   (or an emulator's command and the SCOPE.exe)
set -uo pipefail
scope=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
failed=0
# A pattern the file's first line matches; "" for an empty file.
holds() { # FILE PATTERN
  if [ -z "$2" ]; then [ ! -s "$1" ]; else head -n 1 "$1" | tr -d '\r' | grep -qE "$2"; fi
}
check() { # WANTED-STATUS STDOUT-PATTERN STDERR-PATTERN ARGS...
  local status=$1 out=$2 err=$3 got
  shift 3
  timeout 10 "${scope[@]}" "$@" >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" != "$status" ] || ! holds "$work/out" "$out" || ! holds "$work/err" "$err"; then
    echo "bremmel-scope $*: status $got (wanted $status); standard output:"
    cat "$work/out"
    echo "standard error:"
    cat "$work/err"
    failed=1
  fi
}
check 0 '^usage: bremmel-scope ' '' --help
check 0 '^usage: bremmel-scope ' '' -h
check 0 '^bremmel-scope [0-9]+\.[0-9]+\.[0-9]+$' '' --version
check 2 '' '^bremmel-scope: unknown option "--bogus"' --bogus
check 2 '' '^bremmel-scope: unknown option "-name"' -name
check 2 '' '^bremmel-scope: one feed name only' name1 name2
check 2 '' '^bremmel-scope: feed name "bad name": the name may hold only' 'bad name'
check 2 '' '^bremmel-scope: no program after "--"' --
check 2 '' '^bremmel-scope: --measured needs a capture file' --measured
check 2 '' '^bremmel-scope: --map is for a capture given with --measured' --map D0=OUT0 name1
check 2 '' '^bremmel-scope: /nonexistent/board.vcd: cannot read it' --measured /nonexistent/board.vcd name1
# A live analyser is Linux's alone: the Windows scope refuses it, and says what to do.
if [[ "${scope[-1]}" == *.exe ]]; then
  check 2 '' '^bremmel-scope: --analyzer: a live analyser is driven on Linux only: .* --measured$' --analyzer demo name1
else
  check 2 '' '^bremmel-scope: --analyzer needs a libsigrok driver' --analyzer
  check 2 '' '^bremmel-scope: a capture with --measured or one from --analyzer, not both' \
    --measured board.vcd --analyzer demo name1
  check 2 '' '^bremmel-scope: --samplerate and --time are for --analyzer' --samplerate 1000000 name1
  check 2 '' '^bremmel-scope: --time: "0" is not a length in ms' --analyzer demo --time 0 name1
  # No analyser plugged in: said on standard error at once, and the window opens on
  # the program without a capture (offscreen here, ended by the test).
  QT_QPA_PLATFORM=offscreen "${scope[@]}" --analyzer fx2lafw "scope-cl-$$" >"$work/out" 2>"$work/err" &
  pid=$!
  said='^bremmel-scope: --analyzer: the fx2lafw driver finds no analyser'
  # Waited for as long as a driver may take to give up, and no longer.
  until=$((SECONDS + 30))
  while ((SECONDS < until)) && kill -0 "$pid" 2>/dev/null && ! grep -qE "$said" "$work/err"; do sleep 0.05; done
  if ! grep -qE "$said" "$work/err" || ! kill -0 "$pid" 2>/dev/null; then
    echo "bremmel-scope --analyzer fx2lafw: did not say the missing analyser and stay open; standard error:"
    cat "$work/err"
    failed=1
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
fi
if ! timeout 10 "${scope[@]}" --help 2>&1 | grep -qE -- '--analyzer DRIVER.*Linux only'; then
  echo "bremmel-scope --help: does not say that --analyzer is Linux only"
  failed=1
fi
[ "$failed" = 0 ] && echo "scope command line: as documented"
exit "$failed"
