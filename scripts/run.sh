#!/usr/bin/env bash
# Builds Varnock and runs it on the simulated board library. The board list, the
# journal and the capture come from the environment (BREMMEL_BOARDS, BREMMEL_JOURNAL,
# BREMMEL_CAPTURE); see docs/simulated-board.md.
# Only the compiler, CMake, Ninja and Qt are installed, and only the program, its
# board library and bremmel-scope are built (preset run, into build/run): no test, no
# benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
cmake --preset run >/dev/null
cmake --build --preset run
exec build/run/bin/Varnock "$@"
