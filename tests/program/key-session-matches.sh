#!/usr/bin/env bash
# Runs the key session (key-session.sh) on a program and compares its journal byte for
# byte with the expected one, key-session.journal: the Linux program and Varnock.exe
# under Wine are both held to that same file.
#   key-session-matches.sh EXPECTED RUN...   (RUN... as key-session.sh takes it)
# Without a display it runs on an Xvfb of its own, which the program and xdotool share.
# The expected file is the Linux program's run, made again with
#   tests/program/x-server.sh -- bash tests/program/key-session.sh build/default/bin/Varnock >tests/program/key-session.journal
set -euo pipefail
expected=$1
shift
if [ -z "${DISPLAY:-}" ]; then exec "$(dirname "$(realpath "$0")")/x-server.sh" -- bash "$0" "$expected" "$@"; fi
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
bash "$(dirname "$0")/key-session.sh" "$@" >"$actual"
if ! cmp "$expected" "$actual"; then
  diff "$expected" "$actual" || true
  echo "the key session's journal differs from $expected (< expected, > this run)"
  exit 1
fi
echo "the key session's journal is $expected, byte for byte"
