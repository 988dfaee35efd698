#!/usr/bin/env bash
# Builds Varnock and makes its Debian package, build/default/varnock_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
cpack --preset deb
