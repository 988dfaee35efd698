#!/usr/bin/env bash
# Builds Varnock and runs every check: the house style and static checks, how it
# installs and packages, each fuzz target for 30 s, valgrind's memcheck, the whole
# suite under the sanitizers, the Windows build's suite under Wine, the page in a
# headless browser, and last the whole suite of the normal build, whose summary
# closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
# Some tests make accounts, device nodes and mounts, as CI does as root. A user who may
# sudo runs the whole command as root through sudo (asked for a password if sudo wants
# one) and gets build/ back as their own when it ends, passed or not.
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "test.sh: some tests make accounts, device nodes and mounts: run it as root, or install sudo" >&2
    exit 1
  }
  echo "test.sh: some tests make accounts, device nodes and mounts: running as root through sudo"
  exec sudo -H -- bash "$0" "$@"
fi
if [ -n "${SUDO_UID:-}" ] && [ "$SUDO_UID" != 0 ]; then
  trap 'chown -R "$SUDO_UID:$SUDO_GID" build 2>/dev/null || true' EXIT
  # git, as root in the user's clone, takes it for theirs (the upgrade check builds the
  # previous release from the history).
  export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0="$PWD"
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
