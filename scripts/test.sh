#!/usr/bin/env bash
# Builds Varnock, runs every test, then checks how it installs and packages; then the
# robustness checks: the whole suite again under the sanitizers, each fuzz target for
# 30 s, and valgrind memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
ctest --preset default
bash scripts/check-install.sh

# The same suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
# The fuzz targets: their seed corpora replayed, then each fuzzed for 30 s.
cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz
bash scripts/fuzz.sh 30
# Start-up and every slider under valgrind's memcheck.
bash scripts/memcheck.sh build/default
