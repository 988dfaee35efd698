#!/usr/bin/env bash
# Builds Varnock and runs it on the simulated board library. The board list and the
# journal come from the environment (BREMMEL_BOARDS, BREMMEL_JOURNAL); see README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec build/default/bin/Varnock "$@"
