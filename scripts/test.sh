#!/usr/bin/env bash
# Builds Varnock, runs every test, then checks how it installs and packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
ctest --preset default
bash scripts/check-install.sh
