#!/usr/bin/env bash
# Builds Varnock and runs every check: the house style and static checks, how it
# installs and packages, each fuzz target for 30 s, valgrind's memcheck, the whole
# suite under the sanitizers, the Windows build's suite under Wine, the page in a
# headless browser, and last the whole suite of the normal build, whose summary
# closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
# Some tests make accounts, device nodes and mounts, as CI does as root, and the board
# library loads a maker's library only from folders nobody but its user and root can
# change, the tests' stand-ins included. A user who may sudo therefore has the tests run
# as root through sudo (asked for a password if sudo wants one) in a copy of this tree
# that root owns, /root/varnock-tests, made again from the tree each time (its build/
# kept, so a second run builds only what changed); this tree stays as it was.
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "test.sh: some tests make accounts, device nodes and mounts: run it as root, or install sudo" >&2
    exit 1
  }
  echo "test.sh: some tests make accounts, device nodes and mounts: running them as root through sudo, in a copy of this tree in /root/varnock-tests"
  exec sudo -H -- bash -c '
    set -euo pipefail
    copy=/root/varnock-tests
    mkdir -p -m 700 "$copy"
    chmod 700 "$copy"
    find "$copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
    tar -C "$1" --exclude=./build -cf - . | tar -C "$copy" --no-same-owner --no-same-permissions -xf -
    exec bash "$copy/scripts/test.sh"
  ' copy "$PWD"
fi
bash scripts/install-deps.sh

cmake --preset default
cmake --build --preset default
bash scripts/check-format.sh
bash scripts/check-install.sh

# The fuzz targets: their seed corpora replayed, then each fuzzed for 30 s.
cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz
bash scripts/fuzz.sh 30

# Start-up and every slider under valgrind's memcheck.
bash scripts/memcheck.sh build/default

# The same suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

# The Windows build, under Wine: Bremmel.dll, the widgetset and Varnock.exe driven from
# outside, and the installer and the zip installed, started and removed again.
cmake --preset windows
cmake --build --preset windows
ctest --preset windows

# The browser build (emscripten) and its page driven in headless Chromium.
cmake --preset web
cmake --build --preset web
ctest --preset web

ctest --preset default
