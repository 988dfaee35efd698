#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG (needs rsvg-convert, from
# librsvg2-bin). Run it after editing the SVG and commit the PNGs with it; the install
# check fails while a PNG differs from a fresh rendering.
# Usage: render.sh [OUTPUT_DIR]   (default: beside this script)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here}"
for size in 48 128 256; do
  rsvg-convert --width "$size" --height "$size" "$here/org.varnock.Varnock.svg" --output "$out/org.varnock.Varnock-$size.png"
done
