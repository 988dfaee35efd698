#!/usr/bin/env bash
# Builds Varnock and runs every check: the house style and static checks, how it
# installs and packages, each fuzz target for 30 s, valgrind's memcheck, the whole
# suite under the sanitizers, the Windows build's suite under Wine, the page in a
# headless browser, and last the whole suite of the normal build, whose summary
# closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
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
