#!/usr/bin/env bash
# Takes the picture of the page (preset web) in headless Chromium on the default
# board, channel 3 moved to 50 by keys so that the scope beside the control window
# shows its trace at 25 %: docs/web.png at 1366 by 768, or into the folder given as
# the first argument; the same at 800 by 600 stays in build/web/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs}")
bash scripts/install-deps.sh emscripten chromium nodejs python3
cmake --preset web >/dev/null
cmake --build --preset web
node tests/web/run-page.js --site build/web/site --out build/web/screenshots screenshots
mkdir -p "$out"
cp build/web/screenshots/web-1366x768.png "$out/web.png"
echo "saved $out/web.png"
